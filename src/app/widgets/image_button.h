// A flat push button: a 16 x 16 picture above its caption on the button face
// colour, a grey bevel, and a grey caption when disabled. The letter of an
// Alt shortcut is underlined in the caption.
#pragma once

#include <QAbstractButton>
#include <QString>

class QSvgRenderer;

class ImageButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)

public:
    explicit ImageButton(QWidget* parent = nullptr);

    QString picture() const { return picture_; }
    void setPicture(const QString& resource);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    // Enter and Return press the focused button, as Space does.
    void keyPressEvent(QKeyEvent*) override;

private:
    QString picture_;
    QSvgRenderer* renderer_ = nullptr;
};

// A round knob with whole positions between minimum and maximum: a slider
// to everything that drives or reads one (the keyboard, a screen reader). A
// press of the left mouse button sets the value from the pointer's angle,
// dragging moves it on; the arrow keys, Page Up/Down, Home/End and the mouse
// wheel step it, the wheel one position a notch.
#pragma once

#include <QAbstractSlider>
#include <QString>

class QSvgRenderer;

class Knob : public QAbstractSlider {
    Q_OBJECT
    Q_PROPERTY(int baseAngle READ baseAngle WRITE setBaseAngle)
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
    Q_PROPERTY(QString handlePicture READ handlePicture WRITE setHandlePicture)

public:
    explicit Knob(QWidget* parent = nullptr);
    ~Knob() override;

    int baseAngle() const { return baseAngle_; }
    QString picture() const { return picture_; }
    QString handlePicture() const { return handlePicture_; }

    // Degrees either side of straight down that the knob cannot reach.
    void setBaseAngle(int degrees);
    void setPicture(const QString& resource);
    void setHandlePicture(const QString& resource);

    // The value that a press at point p (widget coordinates) selects.
    int valueAt(QPointF p) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    // Angle of a value, in degrees clockwise from straight down.
    double angleOf(int value) const;

    int wheelEighths_ = 0;  // a fine wheel's turn, kept until it makes a notch
    int baseAngle_ = 32;
    QString picture_, handlePicture_;
    QSvgRenderer* background_ = nullptr;
    QSvgRenderer* handle_ = nullptr;
};

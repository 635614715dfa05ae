// A round knob with whole positions between MinValue and MaxValue. A press of
// the left mouse button sets the position from the pointer's angle, dragging
// moves it on; the arrow keys and the mouse wheel step it, one position a
// notch. Every change is reported.
#pragma once

#include "bounded_int.h"

#include <QString>
#include <QWidget>

class QSvgRenderer;

class Knob : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(int baseAngle READ baseAngle WRITE setBaseAngle)
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
    Q_PROPERTY(QString handlePicture READ handlePicture WRITE setHandlePicture)

public:
    explicit Knob(QWidget* parent = nullptr);
    ~Knob() override;

    int minValue() const { return range_.min; }
    int maxValue() const { return range_.max; }
    int position() const { return range_.value; }
    int baseAngle() const { return baseAngle_; }
    QString picture() const { return picture_; }
    QString handlePicture() const { return handlePicture_; }

    void setMinValue(int v);
    void setMaxValue(int v);
    // Held within the range; reports a change only when the position moves.
    void setPosition(int v);
    // Degrees either side of straight down that the knob cannot reach.
    void setBaseAngle(int degrees);
    void setPicture(const QString& resource);
    void setHandlePicture(const QString& resource);

    // The position that a press at point p (widget coordinates) selects.
    int positionAt(QPointF p) const;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void wheelEvent(QWheelEvent*) override;

private:
    // Angle of a position, in degrees clockwise from straight down.
    double angleOf(int position) const;

    BoundedInt range_{0, 100, 0};
    int wheelEighths_ = 0;  // a fine wheel's turn, kept until it makes a notch
    int baseAngle_ = 32;
    QString picture_, handlePicture_;
    QSvgRenderer* background_ = nullptr;
    QSvgRenderer* handle_ = nullptr;
};

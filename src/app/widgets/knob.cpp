/*
 * Turns a slider value into an angle, measured clockwise from straight down, and back. The knob
 * covers 360 degrees less baseAngle either side of the bottom. paintEvent places the handle by
 * angleOf; mouse presses and drags map the pointer through valueAt; the wheel adds up notches.
 */
#include "widgets/knob.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

Knob::Knob(QWidget* parent) : QAbstractSlider(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setRange(0, 100);
    setSingleStep(1);
    setPageStep(5);
}

Knob::~Knob() = default;

void Knob::setBaseAngle(int degrees) {
    // Capping at 179 keeps the sweep at least 2 degrees.
    baseAngle_ = std::clamp(degrees, 0, 179);
    update();
}

void Knob::setPicture(const QString& resource) {
    picture_ = resource;
    delete background_;
    background_ = new QSvgRenderer(resource, this);
    update();
}

void Knob::setHandlePicture(const QString& resource) {
    handlePicture_ = resource;
    delete handle_;
    handle_ = new QSvgRenderer(resource, this);
    update();
}

double Knob::angleOf(int value) const {
    const double sweep = 360.0 - 2.0 * baseAngle_;
    // A zero range would divide by zero; the handle then sits at the start of the sweep.
    if (maximum() == minimum()) return baseAngle_;
    // With base 32 and range 0..100 the sweep is 296, so value 50 maps to 32 + 148 = 180, straight
    // up.
    return baseAngle_ + sweep * (value - minimum()) / (maximum() - minimum());
}

int Knob::valueAt(QPointF p) const {
    const QPointF c = QRectF(rect()).center();
    // Clockwise from straight down, in 0..360.
    double a = std::atan2(c.x() - p.x(), p.y() - c.y()) * 180.0 / std::numbers::pi;
    if (a < 0) a += 360.0;
    const double sweep = 360.0 - 2.0 * baseAngle_;
    // Points in the dead zone either side of the bottom pick the nearer end: just clockwise of
    // down gives minimum, just anticlockwise gives maximum.
    if (a < baseAngle_) return minimum();
    if (a > 360.0 - baseAngle_) return maximum();
    // With base 32, a pointer at 180 degrees gives 148 / 296 * 100 = 50.
    return minimum() + static_cast<int>(std::lround((a - baseAngle_) / sweep * (maximum() - minimum())));
}

void Knob::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    if (background_ && background_->isValid()) background_->render(&p, r);
    const double a = angleOf(value()) * std::numbers::pi / 180.0;
    // The 9-pixel inset keeps the 8 x 8 handle inside the background.
    const double radius = std::min(r.width(), r.height()) / 2.0 - 9.0;
    const QPointF c = r.center();
    const QPointF h(c.x() - radius * std::sin(a), c.y() + radius * std::cos(a));
    const QRectF handleRect(h.x() - 4, h.y() - 4, 8, 8);
    if (handle_ && handle_->isValid()) handle_->render(&p, handleRect);
    if (!isEnabled()) p.fillRect(r, QColor(240, 240, 240, 110));
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void Knob::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    setValue(valueAt(e->position()));
}

void Knob::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(e);
    setValue(valueAt(e->position()));
}

void Knob::wheelEvent(QWheelEvent* e) {
    // One notch is 120 eighths of a degree; finer wheels add up to a notch.
    wheelEighths_ += e->angleDelta().y();
    // Integer division keeps the leftover of either sign: two 60-eighth steps make one notch.
    const int notches = wheelEighths_ / 120;
    wheelEighths_ -= notches * 120;
    if (notches != 0) setValue(value() + notches);
    e->accept();
}

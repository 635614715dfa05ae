#include "widgets/knob.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

Knob::Knob(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

Knob::~Knob() = default;

void Knob::setMinValue(int v) {
    const bool moved = range_.setMin(v);
    update();
    if (moved) emit changed();
}

void Knob::setMaxValue(int v) {
    const bool moved = range_.setMax(v);
    update();
    if (moved) emit changed();
}

void Knob::setPosition(int v) {
    if (!range_.set(v)) return;
    update();
    emit changed();
}

void Knob::setBaseAngle(int degrees) {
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

double Knob::angleOf(int position) const {
    const double sweep = 360.0 - 2.0 * baseAngle_;
    if (range_.max == range_.min) return baseAngle_;
    return baseAngle_ + sweep * (position - range_.min) / (range_.max - range_.min);
}

int Knob::positionAt(QPointF p) const {
    const QPointF c = QRectF(rect()).center();
    // Clockwise from straight down, in 0..360.
    double a = std::atan2(c.x() - p.x(), p.y() - c.y()) * 180.0 / std::numbers::pi;
    if (a < 0) a += 360.0;
    const double sweep = 360.0 - 2.0 * baseAngle_;
    if (a < baseAngle_) return range_.min;
    if (a > 360.0 - baseAngle_) return range_.max;
    return range_.min + static_cast<int>(std::lround((a - baseAngle_) / sweep * (range_.max - range_.min)));
}

void Knob::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    if (background_ && background_->isValid()) background_->render(&p, r);
    const double a = angleOf(range_.value) * std::numbers::pi / 180.0;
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
    setPosition(positionAt(e->position()));
}

void Knob::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(e);
    setPosition(positionAt(e->position()));
}

void Knob::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up: setPosition(range_.value + 1); break;
        case Qt::Key_Left:
        case Qt::Key_Down: setPosition(range_.value - 1); break;
        case Qt::Key_PageUp: setPosition(range_.value + 5); break;
        case Qt::Key_PageDown: setPosition(range_.value - 5); break;
        case Qt::Key_Home: setPosition(range_.min); break;
        case Qt::Key_End: setPosition(range_.max); break;
        default: QWidget::keyPressEvent(e); return;
    }
}

void Knob::wheelEvent(QWheelEvent* e) {
    // One notch is 120 eighths of a degree; finer wheels add up to a notch.
    wheelEighths_ += e->angleDelta().y();
    const int notches = wheelEighths_ / 120;
    wheelEighths_ -= notches * 120;
    if (notches != 0) setPosition(range_.value + notches);
    e->accept();
}

#include "widgets/info_field.h"

#include <QPainter>

InfoField::InfoField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Window, Qt::white);
        pal.setColor(group, QPalette::WindowText, Qt::black);
    }
    setPalette(pal);
    // The border is drawn here, not by the frame, which would take the
    // text's colour.
    setContentsMargins(1, 1, 1, 1);
    setIndent(3);  // as a framed label indents its text
    // A long text is cut, never widens the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void InfoField::setWarning(bool on) {
    if (on == warning_) return;
    warning_ = on;
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, on ? Qt::red : Qt::black);
    setPalette(pal);
}

void InfoField::setRightEdge(bool on) {
    rightEdge_ = on;
    setContentsMargins(1, 1, on ? 1 : 0, 1);
    update();
}

void InfoField::paintEvent(QPaintEvent* e) {
    QLabel::paintEvent(e);
    QPainter p(this);
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, rightEdge_ ? -1 : 0, -1));
}

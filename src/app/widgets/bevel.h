// The bevel shared by the level bars and the dot-matrix display: a one-pixel
// raised outline, then a black inner frame two pixels wide and one pixel of
// space. Returns the rectangle left inside.
#pragma once

#include <QPainter>
#include <QPalette>
#include <QRect>

inline QRect DrawBevel(QPainter& p, const QRect& r, const QPalette& pal) {
    const QRect outer = r.adjusted(0, 0, -1, -1);
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(outer.topLeft(), outer.topRight());
    p.drawLine(outer.topLeft(), outer.bottomLeft());
    p.setPen(pal.color(QPalette::Dark));
    p.drawLine(outer.bottomLeft(), outer.bottomRight());
    p.drawLine(outer.topRight(), outer.bottomRight());
    p.fillRect(r.adjusted(1, 1, -1, -1), Qt::black);
    return r.adjusted(4, 4, -4, -4);
}

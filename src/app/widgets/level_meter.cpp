/*
 * Draws the level meter. Every setter stores its value and calls update(), so the widget repaints
 * later and not during the call. setPosition does nothing when range_.set returns false; otherwise
 * it also sends the new reading to assistive tools. paintEvent divides the bar's length into three
 * zones: green for percent1, yellow for percent2 and red for the rest. Each zone is painted bright
 * up to the position and dim after it.
 */
#include "widgets/level_meter.h"

#include "widgets/reading_accessible.h"

#include <QPainter>
#include <algorithm>

#include "widgets/bevel.h"

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {}

void LevelMeter::setMinValue(int v) {
    range_.setMin(v);
    update();
}

void LevelMeter::setMaxValue(int v) {
    range_.setMax(v);
    update();
}

void LevelMeter::setPosition(int v) {
    if (!range_.set(v)) return;
    update();
    AnnounceReading(this, valueText());
}

void LevelMeter::setOrientation(Qt::Orientation o) {
    orientation_ = o;
    update();
}

void LevelMeter::setPercent1(int p) {
    // Each percentage is clamped on its own, but their sum is not. If percent1 + percent2 goes
    // past 100, paintEvent finds the red zone empty and skips it.
    percent1_ = std::clamp(p, 0, 100);
    update();
}

void LevelMeter::setPercent2(int p) {
    percent2_ = std::clamp(p, 0, 100);
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect inner = DrawBevel(p, rect(), palette());
    p.fillRect(inner, Qt::black);

    const bool vertical = orientation_ == Qt::Vertical;
    const int length = vertical ? inner.height() : inner.width();
    const int span = range_.max - range_.min;
    // The lit length is scaled from the range to the pixels. With min 0, max 100, value 30 and a
    // length of 200, 60 pixels are lit. An empty or reversed range lights nothing.
    const int lit = span > 0 ? (range_.value - range_.min) * length / span : 0;
    const int zone1 = length * percent1_ / 100;
    // With a length of 200, percent1 60 and percent2 25, zone1 is 120 and zone2 is 170, so red
    // covers 170 to 200.
    const int zone2 = zone1 + length * percent2_ / 100;
    struct Zone { int from, to; QColor unlit, lit; };
    const Zone zones[] = {
        {0, zone1, QColor(0, 128, 0), QColor(0, 255, 0)},
        {zone1, zone2, QColor(128, 128, 0), QColor(255, 255, 0)},
        {zone2, length, QColor(128, 0, 0), QColor(255, 0, 0)},
    };
    // Offsets run from the low end: the bottom of a vertical bar, the left of
    // a horizontal one.
    auto part = [&](int from, int to) {
        // A vertical part's top is counted up from the bottom edge. A part from 0 to 60 on a
        // 200-high inner rect covers its lowest 60 rows.
        return vertical ? QRect(inner.left(), inner.bottom() + 1 - to, inner.width(), to - from)
                        : QRect(inner.left() + from, inner.top(), to - from, inner.height());
    };
    for (const Zone& z : zones) {
        // Skips a zone with no length, such as yellow when percent2 is 0.
        if (z.to <= z.from) continue;
        // Clamping the lit length into the zone splits it at most once. With lit 130, yellow 120
        // to 130 is bright and 130 to 170 is dim, green is wholly bright and red is wholly dim.
        const int split = std::clamp(lit, z.from, z.to);
        if (split > z.from) p.fillRect(part(z.from, split), z.lit);
        if (z.to > split) p.fillRect(part(split, z.to), z.unlit);
    }
}

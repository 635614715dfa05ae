/*
 * Shows the value of a BoundedInt as red seven-segment cells. shownText builds the cell text,
 * right-justified to the digit count with a sign cell in front when the minimum is below zero;
 * paintEvent splits the width evenly among those cells and draws each one's segments. A screen
 * reader hears the change from setValue only when the clamped value actually moves.
 */
#include "widgets/led_number.h"

#include "widgets/reading_accessible.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace {

// Segments a..g of each digit, as bits 0..6.
constexpr unsigned char kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                              0x6D, 0x7D, 0x07, 0x7F, 0x6F};
// Drawn for the '-' of a sign cell.
constexpr unsigned char kMinus = 0x40;

void DrawSegments(QPainter& p, const QRectF& cell, unsigned char segments) {
    // The stroke is a sixth of the cell width but never under 2 pixels; ends are inset by half a
    // stroke so bars stay inside the cell.
    const qreal t = std::max<qreal>(2.0, cell.width() / 6.0);  // stroke width
    const qreal l = cell.left() + t / 2, r = cell.right() - t / 2;
    const qreal top = cell.top() + t / 2, bottom = cell.bottom() - t / 2;
    const qreal mid = (top + bottom) / 2;
    auto bar = [&](QPointF a, QPointF b) {
        // Shortened at both ends so that neighbouring segments stay apart.
        const qreal k = t * 0.6;
        // Equal y means a horizontal bar; anything else is drawn vertical.
        if (a.y() == b.y())
            p.drawRect(QRectF(a.x() + k, a.y() - t / 2, b.x() - a.x() - 2 * k, t));
        else
            p.drawRect(QRectF(a.x() - t / 2, a.y() + k, t, b.y() - a.y() - 2 * k));
    };
    // Row i is the bar for bit i of a segment mask, from its start point to its end point.
    const QPointF pts[][2] = {
        {{l, top}, {r, top}},        {{r, top}, {r, mid}},       {{r, mid}, {r, bottom}},
        {{l, bottom}, {r, bottom}},  {{l, mid}, {l, bottom}},    {{l, top}, {l, mid}},
        {{l, mid}, {r, mid}},
    };
    for (int i = 0; i < 7; ++i)
        if (segments & (1u << i)) bar(pts[i][0], pts[i][1]);
}

}  // namespace

LedNumber::LedNumber(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void LedNumber::setDigits(int n) {
    // Between 1 and 9 digit cells.
    digits_ = std::clamp(n, 1, 9);
    update();
}

void LedNumber::setMin(int v) {
    range_.setMin(v);
    update();
}

void LedNumber::setMax(int v) {
    range_.setMax(v);
    update();
}

void LedNumber::setValue(int v) {
    // set clamps first and reports no change when the result equals the old value, so the widget
    // skips the repaint and the announcement.
    if (!range_.set(v)) return;
    update();
    AnnounceReading(this, valueText());
}

void LedNumber::setUnit(const QString& unit) { unit_ = unit; }

QString LedNumber::valueText() const {
    return unit_.isEmpty() ? QString::number(range_.value) : QString::number(range_.value) + u' ' + unit_;
}

QString LedNumber::shownText() const {
    // Digits 2, min -99: value -40 gives "-40", value 5 gives " 5"; with min 0 the sign cell is
    // left out. A value too long keeps its last digits: 123 shows as "23".
    QString digits = QString::number(std::abs(range_.value)).rightJustified(digits_, QLatin1Char(' '));
    digits = digits.right(digits_);
    if (range_.min >= 0) return digits;
    return (range_.value < 0 ? QStringLiteral("-") : QStringLiteral(" ")) + digits;
}

void LedNumber::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 0, 0));
    const QString text = shownText();
    // A 60-pixel width over 3 cells gives 20 per cell and a gap of 4.
    const qreal cellWidth = qreal(width()) / static_cast<qreal>(text.size());
    const qreal gap = std::max<qreal>(2.0, cellWidth / 5.0);
    for (int i = 0; i < text.size(); ++i) {
        const QRectF cell(i * cellWidth + gap / 2, 2, cellWidth - gap, height() - 4);
        const QChar c = text.at(i);
        // Spaces and any other character light nothing.
        if (c == QLatin1Char('-')) DrawSegments(p, cell, kMinus);
        else if (c.isDigit()) DrawSegments(p, cell, kDigitSegments[c.digitValue()]);
    }
}

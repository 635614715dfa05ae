// A bar graph of an integer position in three colour zones, lit from the low
// end up to the position.
#pragma once

#include "bounded_int.h"

#include <QWidget>

class LevelMeter : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minValue READ minValue WRITE setMinValue)
    Q_PROPERTY(int maxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(int position READ position WRITE setPosition)
    Q_PROPERTY(Qt::Orientation orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(int percent1 READ percent1 WRITE setPercent1)
    Q_PROPERTY(int percent2 READ percent2 WRITE setPercent2)
    Q_PROPERTY(QString valueText READ valueText)

public:
    explicit LevelMeter(QWidget* parent = nullptr);

    int minValue() const { return range_.min; }
    int maxValue() const { return range_.max; }
    int position() const { return range_.value; }
    Qt::Orientation orientation() const { return orientation_; }
    int percent1() const { return percent1_; }
    int percent2() const { return percent2_; }
    // The position as a screen reader says it.
    QString valueText() const { return QString::number(range_.value); }

    void setMinValue(int v);
    void setMaxValue(int v);
    // A position outside the range is held at the nearer end.
    void setPosition(int v);
    void setOrientation(Qt::Orientation o);
    void setPercent1(int p);
    void setPercent2(int p);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    BoundedInt range_{0, 100, 0};
    Qt::Orientation orientation_ = Qt::Horizontal;
    int percent1_ = 60;
    int percent2_ = 25;
};

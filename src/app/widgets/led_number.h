// An LED-style number: seven-segment digits, preceded by a sign cell when the
// range reaches below zero. Only lit segments are drawn.
#pragma once

#include "bounded_int.h"

#include <QColor>
#include <QWidget>

class LedNumber : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int digits READ digits WRITE setDigits)
    Q_PROPERTY(int min READ min WRITE setMin)
    Q_PROPERTY(int max READ max WRITE setMax)
    Q_PROPERTY(int value READ value WRITE setValue)
    Q_PROPERTY(QString unit READ unit WRITE setUnit)
    Q_PROPERTY(QString valueText READ valueText)

public:
    explicit LedNumber(QWidget* parent = nullptr);

    int digits() const { return digits_; }
    int min() const { return range_.min; }
    int max() const { return range_.max; }
    int value() const { return range_.value; }
    QString unit() const { return unit_; }
    // The value as a screen reader says it: "-40 dB".
    QString valueText() const;

    void setDigits(int n);
    void setMin(int v);
    void setMax(int v);
    // A value outside Min..Max is held at the nearer end.
    void setValue(int v);
    // Follows the number in its reading, after a space.
    void setUnit(const QString& unit);

    // What the cells show, sign cell first: e.g. "-40", " 0" for two digits.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int digits_ = 2;
    QString unit_;
    BoundedInt range_{0, 99, 0};
};

// A one-line text field that the program fills: white, with a thin black
// border that keeps its colour whatever colour the text takes.
#pragma once

#include <QLabel>

class InfoField : public QLabel {
    Q_OBJECT
    Q_PROPERTY(bool warning READ warning WRITE setWarning)

public:
    explicit InfoField(QWidget* parent = nullptr);

    // A warning shows the text in red.
    bool warning() const { return warning_; }
    void setWarning(bool on);
    // Without its right edge, a field shares the left edge of its neighbour.
    void setRightEdge(bool on);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool warning_ = false;
    bool rightEdge_ = true;
};

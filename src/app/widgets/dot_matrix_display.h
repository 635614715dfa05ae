// A dot-matrix text display with a fixed number of character cells. Each
// cell is a 5 x 7 grid of round LEDs; the text is shown as given, case kept.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class DotMatrixDisplay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(int cells READ cells WRITE setCells)
    Q_PROPERTY(QString valueText READ text)

public:
    explicit DotMatrixDisplay(QWidget* parent = nullptr);

    QString text() const { return text_; }
    int cells() const { return cells_; }
    void setText(const QString& text);
    void setCells(int n);

    // The rows of a character's 5 x 7 glyph, bit 4 the leftmost dot; an
    // unknown character is blank.
    static const unsigned char* glyph(QChar c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
    int cells_ = 14;
};

/*
 * Paints a flat button and handles its keys. Each paint fills the face, draws a grey border with a
 * bevel that flips while pressed, then centres the SVG picture above the caption, both shifted one
 * pixel when down. setPicture swaps the renderer that paintEvent draws from.
 */
#include "widgets/image_button.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QSvgRenderer>

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ImageButton::setPicture(const QString& resource) {
    picture_ = resource;
    // The previous renderer is deleted before its replacement is made, so only one stays a child
    // of the button.
    delete renderer_;
    renderer_ = new QSvgRenderer(resource, this);
    update();
}

QSize ImageButton::sizeHint() const {
    const QFontMetrics fm(font());
    // Width: caption plus 16; height: 16 above and below the font height. With a 13-pixel font the
    // hint is 45 high.
    return {fm.horizontalAdvance(text()) + 16, 16 + fm.height() + 16};
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    const QPalette& pal = palette();
    p.fillRect(r, pal.color(QPalette::Button));

    // Grey border; white highlight and black shadow inside it, sunken while
    // pressed.
    const bool down = isDown();
    p.setPen(QColor(128, 128, 128));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QRect b = r.adjusted(1, 1, -2, -2);
    p.setPen(down ? Qt::black : Qt::white);
    p.drawLine(b.topLeft(), b.topRight());
    p.drawLine(b.topLeft(), b.bottomLeft());
    p.setPen(down ? Qt::white : Qt::black);
    p.drawLine(b.bottomLeft(), b.bottomRight());
    p.drawLine(b.topRight(), b.bottomRight());

    const int shift = down ? 1 : 0;
    const QFontMetrics fm(font());
    const int total = 16 + 2 + fm.height();
    // Centres the picture, a 2-pixel gap and one text line. With height 45 and a 13-pixel font the
    // block is 31 high and starts at 7.
    const int top = (r.height() - total) / 2 + shift;
    if (renderer_ && renderer_->isValid()) {
        p.save();
        // Opacity is saved and restored so that only the disabled picture fades to 40%, not the
        // caption.
        if (!isEnabled()) p.setOpacity(0.4);
        renderer_->render(&p, QRectF(r.width() / 2 - 8 + shift, top, 16, 16));
        p.restore();
    }

    // The shortcut's letter, if any, is marked as in a mnemonic.
    QString caption = text();
    // A literal & is doubled so that TextShowMnemonic draws it rather than underlining the next
    // letter.
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    const QString key = shortcut().toString();
    // Only a single-character Alt shortcut is marked: for "Alt+C", the first 'c' or 'C' in the
    // caption gets an & before it; no match leaves the caption unmarked.
    if (key.startsWith(QLatin1String("Alt+")) && key.size() == 5) {
        const qsizetype at = caption.indexOf(key.at(4), 0, Qt::CaseInsensitive);
        if (at >= 0) caption.insert(at, QLatin1Char('&'));
    }
    p.setPen(isEnabled() ? pal.color(QPalette::WindowText) : QColor(128, 128, 128));
    // The caption starts 18 below the top: 16 for the picture, 2 for the gap.
    const QRect textRect(shift, top + 18, r.width(), fm.height());
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, caption);

    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::WindowText), 1, Qt::DotLine));
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}

void ImageButton::keyPressEvent(QKeyEvent* e) {
    // The keypad flag is ignored, so keypad Enter counts, while Shift+Enter and the like go on to
    // the base class.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // Auto-repeats are swallowed, so holding the key clicks only once.
        if (!e->isAutoRepeat()) animateClick();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

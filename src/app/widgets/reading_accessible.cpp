/*
 * Makes the display widgets readable by assistive tools. One factory is installed once. For the
 * class names LedNumber, DotMatrixDisplay and LevelMeter, it returns an interface whose value text
 * is read from the widget's valueText property. AnnounceReading sends a value-change event when a
 * reading changes.
 */
#include "widgets/reading_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

class ReadingAccessible : public QAccessibleWidget {
public:
    ReadingAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QString text(QAccessible::Text t) const override {
        // The value is looked up by property name, so a widget without a valueText property reads
        // as an empty string.
        if (t == QAccessible::Value) return widget()->property("valueText").toString();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* ReadingFactory(const QString& key, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    if (key == QLatin1String("LedNumber") || key == QLatin1String("DotMatrixDisplay"))
        return new ReadingAccessible(w, QAccessible::StaticText);
    if (key == QLatin1String("LevelMeter")) return new ReadingAccessible(w, QAccessible::ProgressBar);
    // Returning nullptr leaves every other class to Qt's other factories and its default
    // interfaces.
    return nullptr;
}

}  // namespace

void InstallReadingAccessibility() {
    // The static local's initializer runs only once, even across threads, so the factory is never
    // installed twice.
    static const bool installed = [] {
        QAccessible::installFactory(&ReadingFactory);
        return true;
    }();
    (void)installed;
}

void AnnounceReading(QObject* object, const QString& text) {
    // No event is built while no assistive tool is listening.
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(object, text);
    QAccessible::updateAccessibility(&event);
}

// What a screen reader hears of the display widgets (the LED numbers, the
// meters, the dot-matrix text): their accessible name, and as value the
// text of their property valueText.
#pragma once

#include <QString>

class QObject;

// Once per program; later calls do nothing.
void InstallReadingAccessibility();
// Tells assistive tools that the reading of object changed.
void AnnounceReading(QObject* object, const QString& text);

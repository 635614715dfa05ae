// Loudness figures as the rows and the info lines show them.
#pragma once

#include <string>

#include "text/message.h"

namespace plenart {

// A file's row: "-21.4 LUFS", with " (peak-limited)" when the ceiling held
// the gain back. One decimal, whatever the locale, also where the window
// translates the rest.
Message LoudnessRow(double lufs, bool peakLimited = false);
// The same in English.
std::string LoudnessText(double lufs, bool peakLimited = false);
// "-0.3 dBTP", or "-inf dBTP" for a digitally silent signal.
std::string TruePeakText(double dbtp);
// A loudness range: "5.2 LU".
std::string LoudnessRangeText(double lu);

}  // namespace plenart

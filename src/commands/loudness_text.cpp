/*
 * Formats loudness, true peak and loudness range figures with exactly one decimal and no locale,
 * and builds a file's loudness row as a translatable Message or its English text.
 */
#include "commands/loudness_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace plenart {

namespace {

// Locale-free, as the rows must read the same under any language.
std::string OneDecimal(double v) {
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    // Fixed notation with one decimal, so -21.44 gives "-21.4"; a value whose fixed form overflows
    // the 64-byte buffer reads as "nan".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    std::string text = ec == std::errc() ? std::string(buf, end) : std::string("nan");
    // A small negative value such as -0.04 rounds to "-0.0", which is shown as "0.0".
    return text == "-0.0" ? "0.0" : text;
}

}  // namespace

Message LoudnessRow(double lufs, bool peakLimited) {
    return Message(peakLimited ? TextId::RowLoudnessPeakLimited : TextId::RowLoudness, {OneDecimal(lufs)});
}

std::string LoudnessText(double lufs, bool peakLimited) { return English(LoudnessRow(lufs, peakLimited)); }

std::string TruePeakText(double dbtp) { return OneDecimal(dbtp) + " dBTP"; }

std::string LoudnessRangeText(double lu) { return OneDecimal(lu) + " LU"; }

}  // namespace plenart

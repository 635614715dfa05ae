#include "cli/cli_output.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace plenart {

namespace {

// The length of the valid UTF-8 sequence at the start of s, or 0 when it
// does not start with one (stray continuation byte, overlong form,
// surrogate, beyond U+10FFFF, or cut short).
size_t Utf8SequenceLength(std::string_view s) {
    // Reads s[0] without checking, so s must not be empty; every caller loops only while its view
    // has bytes.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // Lead bytes 0xC0 and 0xC1 could only begin overlong two-byte forms. They, the continuation
    // bytes 0x80 to 0xBF and 0xF5 and above all fall to the return of 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // Only the second byte has a narrowed range. E0 80 80 fails because 80 is below A0, and ED A0
    // 80 fails because A0 is above 9F.
    if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

void AppendOctalEscape(std::string& out, unsigned char byte) {
    out += '\\';
    // Writes the top two bits, the middle three and the low three as digits, so 0xFF becomes \377
    // and 0x1B becomes \033.
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

void AppendHexEscape(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    // The escape names the code point of the byte's value. It therefore reads back as a character
    // and not as the raw byte, which is why JsonLine also carries path_bytes.
    out += "\\u00";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

void AppendNumber(std::string& out, double value) {
    // JSON has no NaN or infinity, so a non-finite value becomes null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[32];
    // to_chars writes the shortest text that reads back as the same double, and that fits in 32
    // characters.
    auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

void AppendNumber(std::string& out, uint64_t value) { out += std::to_string(value); }

// The first field opens the brace and later ones add commas. line() on a writer with no field
// would give only "}\n"; JsonLine always writes path first.
class ObjectWriter {
public:
    template <typename Value>
    void field(const char* key, const Value& value) {
        text_ += text_.empty() ? "{" : ",";
        text_ += JsonString(key);
        text_ += ':';
        // The order of the tests matters. String-like values come first, and bool is tested before
        // the integral case because bool is integral. Other integers are widened to uint64_t, and
        // the rest, doubles, go through the finite check.
        if constexpr (std::is_convertible_v<Value, std::string_view>)
            text_ += JsonString(value);
        else if constexpr (std::is_same_v<Value, bool>)
            text_ += value ? "true" : "false";
        else if constexpr (std::is_integral_v<Value>)
            AppendNumber(text_, static_cast<uint64_t>(value));
        else
            AppendNumber(text_, value);
    }
    template <typename Value>
    void field(const char* key, const std::optional<Value>& value) {
        if (value) field(key, *value);
    }
    // Callable only on an rvalue, so the text is moved out, as in std::move(object).line().
    std::string line() && { return std::move(text_) + "}\n"; }

private:
    std::string text_;
};

}  // namespace

std::string EscapeForRow(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    while (!path.empty()) {
        const unsigned char c = static_cast<unsigned char>(path[0]);
        const size_t length = Utf8SequenceLength(path);
        // A C1 control (U+0080 to U+009F) is valid UTF-8, and a terminal obeys it.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(path[1]) < 0xA0;
        if (length == 0 || c1) {
            // An invalid byte is escaped alone, and the scan resumes at the next byte. A C1
            // control escapes both of its bytes, so C2 9B becomes \302\233.
            for (size_t i = 0; i < std::max<size_t>(length, 1); ++i)
                AppendOctalEscape(out, static_cast<unsigned char>(path[i]));
            path.remove_prefix(std::max<size_t>(length, 1));
            continue;
        }
        switch (c) {
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\v': out += "\\v"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default:
                // The remaining C0 controls and DEL become octal, so ESC becomes \033. Any other
                // valid sequence is copied whole.
                if (c < 0x20 || c == 0x7F)
                    AppendOctalEscape(out, c);
                else
                    out.append(path.substr(0, length));
        }
        path.remove_prefix(length);
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t length = Utf8SequenceLength(bytes);
        if (length == 0) return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t length = Utf8SequenceLength(bytes);
        // Each invalid byte gets one replacement, so two stray bytes give two replacements.
        out += length == 0 ? std::string_view("\xef\xbf\xbd") : bytes.substr(0, length);
        bytes.remove_prefix(std::max<size_t>(length, 1));
    }
    return out;
}

std::string Base64(std::string_view bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Each group of three bytes becomes four digits. A tail of two bytes gives three digits and
    // one '=', so "ab" becomes "YWI=". A tail of one byte gives two digits and "==".
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        for (int shift : {18, 12, 6, 0}) out += kDigits[(n >> shift) & 63];
    }
    if (i < bytes.size()) {
        uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string JsonString(std::string_view bytes) {
    std::string out = "\"";
    out.reserve(bytes.size() + 2);
    while (!bytes.empty()) {
        const unsigned char c = static_cast<unsigned char>(bytes[0]);
        const size_t length = Utf8SequenceLength(bytes);
        if (length == 0) {
            AppendHexEscape(out, c);
            bytes.remove_prefix(1);
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // JSON requires escapes only below 0x20, so DEL and valid multi-byte sequences
                // pass through unchanged.
                if (c < 0x20)
                    AppendHexEscape(out, c);
                else
                    out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out + '"';
}

const char* OutcomeName(JsonOutcome outcome) {
    switch (outcome) {
        case JsonOutcome::Done: return "done";
        case JsonOutcome::Silent: return "silent";
        case JsonOutcome::NoAudio: return "no-audio";
        case JsonOutcome::Refused: return "refused";
        case JsonOutcome::Missing: return "missing";
        case JsonOutcome::Unopenable: return "unopenable";
        case JsonOutcome::Failed: return "failed";
        case JsonOutcome::Interrupted: return "interrupted";
        case JsonOutcome::Duplicate: return "duplicate";
        case JsonOutcome::Restored: return "restored";
        case JsonOutcome::NothingToUndo: return "nothing-to-undo";
        case JsonOutcome::Changed: return "changed";
        case JsonOutcome::NotInTrash: return "not-in-trash";
        case JsonOutcome::NotKept: return "not-kept";
    }
    // Reached only for a value outside the enum.
    return "failed";
}

std::string JsonLine(const FileRecord& record) {
    ObjectWriter object;
    object.field("path", ValidUtf8(record.path));
    // path is always valid UTF-8, which may lose bytes. path_bytes is added only when something
    // was replaced, and it holds the exact bytes.
    if (!IsValidUtf8(record.path)) object.field("path_bytes", Base64(record.path));
    object.field("outcome", OutcomeName(record.outcome));
    // Fields follow in this fixed order, and any empty optional among them is left out.
    object.field("row", record.row);
    object.field("peak_db", record.peakDb);
    object.field("gain_db", record.gainDb);
    object.field("loudness_lufs", record.loudnessLufs);
    object.field("true_peak_dbtp", record.truePeakDbtp);
    object.field("loudness_range_lu", record.loudnessRangeLu);
    object.field("max_momentary_lufs", record.maxMomentaryLufs);
    object.field("max_short_term_lufs", record.maxShortTermLufs);
    object.field("applied_gain_db", record.appliedGainDb);
    object.field("peak_limited", record.peakLimited);
    object.field("sample_rate", record.sampleRate);
    object.field("bits", record.bits);
    object.field("channels", record.channels);
    object.field("data_bytes", record.dataBytes);
    object.field("message", record.message);
    return std::move(object).line();
}

}  // namespace plenart

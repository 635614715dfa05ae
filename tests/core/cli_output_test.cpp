// plenart-cli's row escaping and JSON Lines, read back by an independent
// JSON parser.
#include "cli/cli_output.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using nlohmann::json;
using plenart::EscapeForRow;
using plenart::FileRecord;
using plenart::JsonLine;
using plenart::JsonOutcome;
using plenart::JsonString;

// The table pairs each name with the exact row text: tab, newline, carriage return, BEL, BS, VT
// and FF become their C-style escapes, a backslash is doubled, and any other control byte, or any
// byte outside valid UTF-8, becomes a backslash with three octal digits, so 0xFF gives \377 and
// ESC gives \033.
TEST(EscapeForRow, EscapesAsLsB) {
    struct Case {
        // path is the name fed in; row is the text EscapeForRow must return for it, compared byte
        // for byte.
        std::string path, row;
    } cases[] = {
        {"song.wav", "song.wav"},
        {"live\ttake.wav", "live\\ttake.wav"},
        {"two\nlines.wav", "two\\nlines.wav"},
        {"back\\slash.wav", "back\\\\slash.wav"},
        {"\\t\t", "\\\\t\\t"},  // an escape's own text stays tellable from the escape
        {"dir/caf\xc3\xa9 \"x\"\r.wav", "dir/caf\xc3\xa9 \"x\"\\r.wav"},
        {"raw\xff\x01.wav", "raw\\377\\001.wav"},
        {"\x1b[31mred\x1b[0m.wav", "\\033[31mred\\033[0m.wav"},  // no colours, no cursor moves
        {"a\x07\x08\x0b\x0c\x7f.wav", "a\\a\\b\\v\\f\\177.wav"},
        {"c1\xc2\x9b" "2J.wav", "c1\\302\\2332J.wav"},  // the C1 CSI, valid UTF-8 yet a control
        {"\xc3\xbf.wav", "\xc3\xbf.wav"},              // a real Ã¿ stays, unlike the raw byte 0xFF
        {"cut\xc3", "cut\\303"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string row = EscapeForRow(c.path);
        EXPECT_EQ(row, c.row);
        // Whatever the name holds, a row must keep no raw newline or tab, since these end a row
        // and separate the name from its result.
        EXPECT_EQ(row.find('\n'), std::string::npos);
        EXPECT_EQ(row.find('\t'), std::string::npos);
    }
}

// Everything a terminal could obey is escaped, and what remains is valid UTF-8.
TEST(EscapeForRow, LeavesNoControlAndNoStrayByte) {
    // All 256 byte values in order, NUL included, so every control and every byte that cannot
    // stand where it falls in UTF-8 goes through in one call.
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    const std::string row = EscapeForRow(every);
    EXPECT_TRUE(plenart::IsValidUtf8(row));
    // The cast keeps bytes 0x80 and above out of the < 0x20 test; DEL (0x7f) lies above 0x20 and
    // so is checked on its own.
    for (char c : row) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << int(c);
}

// One table for three helpers: Base64 pads with '=' (one byte "f" gives "Zg==", two bytes one '=',
// three none), and ValidUtf8 puts U+FFFD, the bytes EF BF BD, where each stray byte was.
TEST(PathBytes, Base64AndReplacement) {
    struct Case {
        std::string bytes, base64, valid;
    } cases[] = {
        {"", "", ""},
        {"f", "Zg==", "f"},
        {"fo", "Zm8=", "fo"},
        {"foo", "Zm9v", "foo"},
        {"\xff", "/w==", "\xef\xbf\xbd"},
        {"a\xc3\xbf\xff\xfe", "YcO///4=", "a\xc3\xbf\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base64);
        EXPECT_EQ(plenart::Base64(c.bytes), c.base64);
        EXPECT_EQ(plenart::ValidUtf8(c.bytes), c.valid);
        // IsValidUtf8 must be true exactly when ValidUtf8 left the bytes unchanged.
        EXPECT_EQ(plenart::IsValidUtf8(c.bytes), c.bytes == c.valid);
    }
}

// Whatever JsonString writes for valid UTF-8, an independent parser must read back as the
// identical bytes.
TEST(JsonString, ValidUtf8ReadsBackExactly) {
    std::string everyControl;
    // NUL is left out because the loop starts at 1; the explicit 8-byte case below supplies it.
    for (char c = 1; c < 0x20; ++c) everyControl += c;
    const std::string cases[] = {
        "",
        "song.wav",
        "quote \" and back\\slash / slash",
        everyControl,
        std::string("nul\0byte", 8),
        "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xb5 \x7f",  // 2, 3, 4 bytes, DEL
        "\xef\xbf\xbf\xf4\x8f\xbf\xbf",  // U+FFFF, U+10FFFF
    };
    for (const std::string& s : cases) {
        SCOPED_TRACE(s);
        std::string text = JsonString(s);
        EXPECT_EQ(json::parse(text).get<std::string>(), s);
        // No output byte may be below 0x20, so every control must appear as an escape; bytes of
        // 0x80 and above pass raw, which the unsigned cast allows.
        for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << text;
    }
}

TEST(JsonString, StrayBytesBecomeTheirOwnCodePoint) {
    struct Case {
        std::string bytes, text, readBack;
    } cases[] = {
        {"a\xff", "\"a\\u00ff\"", "a\xc3\xbf"},
        {"\x80z", "\"\\u0080z\"", "\xc2\x80z"},                     // continuation byte alone
        {"\xc3", "\"\\u00c3\"", "\xc3\x83"},                         // cut short at the end
        {"\xc3(", "\"\\u00c3(\"", "\xc3\x83("},                      // cut short before ASCII
        {"\xc0\xaf", "\"\\u00c0\\u00af\"", "\xc3\x80\xc2\xaf"},      // overlong '/'
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\"", "\xc3\xad\xc2\xa0\xc2\x80"},  // surrogate
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\"",
         "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},  // beyond U+10FFFF
        {"\xe6\x97\xff\xc3\xa9", "\"\\u00e6\\u0097\\u00ff\xc3\xa9\"",
         "\xc3\xa6\xc2\x97\xc3\xbf\xc3\xa9"},  // the valid sequence after a broken one survives
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = JsonString(c.bytes);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(json::parse(text).get<std::string>(), c.readBack);
    }
}

// The path holds a newline, a tab and byte 0xFF, so "path" must read back with U+FFFD in place of
// the byte and "path_bytes" must carry the exact bytes in Base64.
TEST(JsonLine, OneObjectPerLineWithTheGivenFields) {
    FileRecord record;
    record.path = "two\nlines\t\xff.wav";
    record.outcome = JsonOutcome::Done;
    record.row = "-6 dB";
    record.peakDb = -6;
    record.sampleRate = 44100;
    record.bits = 16;
    record.channels = 2;
    // Five billion does not fit in 32 bits, so data_bytes must be written as a wider integer to
    // read back exactly.
    record.dataBytes = 5'000'000'000;
    std::string line = JsonLine(record);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\n');
    // The only newline is the final one: the escaped path cannot split a record over two lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1);

    json object = json::parse(line);
    EXPECT_EQ(object, json::parse(R"({"path": "two\nlines\t\ufffd.wav", "path_bytes": "dHdvCmxpbmVzCf8ud2F2", "outcome": "done",
        "row": "-6 dB", "peak_db": -6, "sample_rate": 44100, "bits": 16, "channels": 2,
        "data_bytes": 5000000000})"));
    // peak_db must come out as a JSON number, not as quoted text.
    EXPECT_TRUE(object["peak_db"].is_number());
}

// Fields never set on FileRecord must be absent; a valid UTF-8 path brings no path_bytes.
TEST(JsonLine, OnlyTheFieldsGiven) {
    FileRecord record;
    record.path = "gone.wav";
    record.outcome = JsonOutcome::Missing;
    record.row = "File doesn,t exist";
    record.message = "gone.wav: Too many levels of symbolic links";
    EXPECT_EQ(json::parse(JsonLine(record)),
              json({{"path", "gone.wav"},
                    {"outcome", "missing"},
                    {"row", "File doesn,t exist"},
                    {"message", "gone.wav: Too many levels of symbolic links"}}));
}

// Each finite double must read back bit for bit, which needs enough digits: 0.1 and -0.3 have no
// short exact binary form, and 1e-300 and the largest double test the exponent range. Infinity and
// NaN, which JSON cannot hold, must be written as null.
TEST(JsonLine, NumbersReadBackExactlyAndNonFiniteAsNull) {
    const double values[] = {0.1, -0.3, -90, 1e-300, std::numeric_limits<double>::max()};
    for (double value : values) {
        FileRecord record;
        record.gainDb = value;
        EXPECT_EQ(json::parse(JsonLine(record))["gain_db"].get<double>(), value);
    }
    FileRecord record;
    record.peakDb = -std::numeric_limits<double>::infinity();
    record.gainDb = std::numeric_limits<double>::quiet_NaN();
    json object = json::parse(JsonLine(record));
    EXPECT_TRUE(object["peak_db"].is_null());
    EXPECT_TRUE(object["gain_db"].is_null());
}

TEST(JsonLine, OutcomeNames) {
    const std::pair<JsonOutcome, const char*> names[] = {
        {JsonOutcome::Done, "done"},           {JsonOutcome::Silent, "silent"},
        {JsonOutcome::NoAudio, "no-audio"},    {JsonOutcome::Refused, "refused"},
        {JsonOutcome::Missing, "missing"},     {JsonOutcome::Unopenable, "unopenable"},
        {JsonOutcome::Failed, "failed"},       {JsonOutcome::Interrupted, "interrupted"},
        {JsonOutcome::Duplicate, "duplicate"},
    };
    for (const auto& [outcome, name] : names) {
        FileRecord record;
        record.outcome = outcome;
        // The record is otherwise default, so only the outcome's name is checked.
        EXPECT_EQ(json::parse(JsonLine(record))["outcome"], name);
    }
}

}  // namespace

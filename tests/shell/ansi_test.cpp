/*
 * Checks the two converters between Windows-1252 and UTF-8, first against hand-written tables and
 * then over whole ranges. The tables pin down what a general converter may decide differently,
 * such as undefined bytes and malformed input. The range tests send each of the 256 bytes there
 * and back, and compare both directions with iconv through a small wrapper. Where iconv knows no
 * such converter, those comparisons skip themselves.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>

#include "shell/ansi.h"

namespace tam::test {
namespace {

using namespace std::string_literals;

// The C library's converter, as a second opinion; empty when it cannot convert the text.
struct Iconv {
    // iconv_open takes the target before the source, and the parameters keep that order. On
    // failure it returns (iconv_t)-1, which usable() tests for.
    Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (usable()) iconv_close(cd);
    }
    bool usable() const { return cd != reinterpret_cast<iconv_t>(-1); }
    // Needs a usable() converter. Input that iconv rejects comes back as nullopt.
    std::optional<std::string> operator()(const std::string& in) {
        // Puts the descriptor back in its initial state, so a conversion that failed before cannot
        // affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::string src = in;
        // Room enough because callers pass one character at a time; a result over 16 bytes would
        // make iconv fail and look like unconvertible text.
        char out[16];
        char* ip = src.data();
        char* op = out;
        std::size_t il = src.size(), ol = sizeof out;
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return std::nullopt;
        // iconv has moved op just past the last byte written, so the range also holds a NUL
        // result.
        return std::string(out, op);
    }
    iconv_t cd;
};

// The five bytes the code page leaves undefined.
bool undefinedByte(int b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

TEST(Ansi, DecodesWindows1252ToUtf8) {
    // The s suffix keeps what follows the NUL. An undefined byte becomes the control character of
    // the same number: 0x81 is U+0081, encoded C2 81.
    const struct {
        std::string ansi, utf8;
    } cases[] = {
        {"", ""},
        {"NO OWNER", "NO OWNER"},
        {"a\0b"s, "a\0b"s},
        {"\x7F", "\x7F"},
        {"\x80", "\xE2\x82\xAC"},  // euro sign
        {"\x83", "\xC6\x92"},
        {"\x99", "\xE2\x84\xA2"},
        {"\x9F", "\xC5\xB8"},
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        {"\xA0", "\xC2\xA0"},
        {"Jos\xE9 \xD1", "Jos\xC3\xA9 \xC3\x91"},
        {"\xFF", "\xC3\xBF"},
    };
    for (const auto& c : cases) EXPECT_EQ(ansiToUtf8(c.ansi), c.utf8) << testing::PrintToString(c.ansi);
}

TEST(Ansi, EncodesUtf8ToWindows1252) {
    // A well-formed character outside the page, or a sequence cut short, gives one question mark;
    // in an impossible sequence each byte gives its own. Some literals are split because a
    // following A or b would be read as part of the hex escape.
    const struct {
        const char* what;
        std::string utf8, ansi;
    } cases[] = {
        {"ascii", "Ana 10", "Ana 10"},
        {"nul kept", "a\0b"s, "a\0b"s},
        {"latin-1 letters", "\xC3\xA9\xC3\xBF\xC2\xA0", "\xE9\xFF\xA0"},
        {"the page's own 0x80..0x9F", "\xE2\x82\xAC\xE2\x84\xA2\xC5\xB8", "\x80\x99\x9F"},
        {"C1 controls of the undefined bytes", "\xC2\x81\xC2\x9D", "\x81\x9D"},
        {"C1 controls the page does not hold", "\xC2\x80\xC2\x9F", "??"},
        {"letters outside the page", "\xC3\xA9\xE2\x82\xAC\xD0\xB6", "\xE9\x80?"},
        {"outside the basic plane", "x\xF0\x9F\x98\x80y", "x?y"},
        {"highest code point", "\xF4\x8F\xBF\xBF", "?"},
        {"lone continuation byte", "a\x80z", "a?z"},
        {"overlong two-byte forms", "\xC0\xAF\xC1\x81", "????"},
        {"overlong three-byte form", "\xE0\x80\x80", "???"},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", "????"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"bytes that never start a character", "\xF5\xFE\xFF", "???"},
        {"cut off at the end", "ab\xE2\x82", "ab?"},
        {"cut off before a character", "\xE2\x82" "A\xC3", "?A?"},
        {"cut off four-byte form", "\xF0\x9F\x98" "b", "?b"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi) << c.what;
}

TEST(Ansi, EveryByteComesBack) {
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(utf8ToAnsi(ansiToUtf8(byte)), byte) << b;
    }
}

TEST(Ansi, EveryDefinedByteAgreesWithTheCLibrary) {
    Iconv toUtf8("UTF-8", "WINDOWS-1252");
    if (!toUtf8.usable()) GTEST_SKIP() << "the C library has no Windows-1252 converter";
    for (int b = 0; b < 256; ++b) {
        // Converters may treat these five differently, so the tables above settle them.
        if (undefinedByte(b)) continue;
        const std::string byte(1, static_cast<char>(b));
        // Wrapping our result in an optional makes a refusal by iconv a plain mismatch.
        EXPECT_EQ(std::optional(ansiToUtf8(byte)), toUtf8(byte)) << b;
    }
}

TEST(Ansi, EveryBasicPlaneCharacterAgreesWithTheCLibrary) {
    Iconv toAnsi("WINDOWS-1252", "UTF-8");
    if (!toAnsi.usable()) GTEST_SKIP() << "the C library has no Windows-1252 converter";
    for (char32_t c = 0; c < 0x10000; ++c) {
        // Surrogates have no well-formed UTF-8 encoding.
        if (c >= 0xD800 && c < 0xE000) continue;
        std::string utf8;
        if (c < 0x80) {
            utf8 = std::string(1, static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9 gives C0|3 = C3 and 80|29 = A9.
            utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            // U+20AC gives E0|2 = E2, 80|02 = 82 and 80|2C = AC.
            utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        }
        const bool undefined = c >= 0x80 && c < 0xA0 && undefinedByte(static_cast<int>(c));
        const std::string expected = undefined ? std::string(1, static_cast<char>(c)) : toAnsi(utf8).value_or("?");
        // ASSERT stops at the first mismatch instead of reporting up to 63,488 of them.
        ASSERT_EQ(utf8ToAnsi(utf8), expected) << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
}

}  // namespace
}  // namespace tam::test

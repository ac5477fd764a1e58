/*
 * Converts text between Windows-1252 bytes and UTF-8, both ways through one table for the 32 bytes
 * where the page departs from Latin-1. ansiToUtf8 looks such a byte up and encodes the result;
 * utf8ToAnsi decodes and checks a sequence, then searches the same table backwards. Text that went
 * through ansiToUtf8 therefore comes back unchanged.
 */
#include "shell/ansi.h"

#include <cstdint>

namespace tam {

namespace {

// Bytes 0x80..0x9F; the rest of the page is Latin-1.
constexpr char32_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Writes at most three bytes, enough for the table, whose highest entry is 0x2122; a code point
// above 0xFFFF would not fit. 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char ansiOf(char32_t c) {
    // 0x80 to 0x9F is left to the table: 0x81 stands there and keeps its number, while 0x80 does
    // not and becomes "?".
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

std::string ansiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (const char ch : ansi) {
        // Where char is signed, bytes from 0x80 up would be negative and miss the range test.
        const auto b = static_cast<unsigned char>(ch);
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char32_t{b});
    }
    return out;
}

std::string utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(utf8[at]); };
    while (i < n) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Length and the allowed range of the second byte, which rules out overlong forms,
        // surrogates and code points past U+10FFFF.
        int length = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead == 0xE0) length = 3, lo = 0xA0;
        else if (lead == 0xED) length = 3, hi = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
        else if (lead == 0xF0) length = 4, lo = 0x90;
        else if (lead == 0xF4) length = 4, hi = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
        // Stray continuation bytes, C0, C1 and F5 to FF start no sequence, so each gives its own
        // "?".
        if (length == 0) {
            out += '?';
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
        char32_t c = lead & (0x7F >> length);
        std::size_t at = i + 1;
        bool complete = true;
        for (int k = 1; k < length; ++k, ++at) {
            const bool first = k == 1;
            if (at >= n || byte(at) < (first ? lo : 0x80) || byte(at) > (first ? hi : 0xBF)) {
                complete = false;
                break;
            }
            c = (c << 6) | (byte(at) & 0x3F);
        }
        // A broken sequence is one "?" up to the byte that broke it, which starts afresh.
        out += complete ? ansiOf(c) : '?';
        // at is past i even after a failure, so the loop always advances. E2 82 41 gives "?A": the
        // 41 is read again as a lead.
        i = at;
    }
    return out;
}

}  // namespace tam

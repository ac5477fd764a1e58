// A piece of outside input as a message quotes it: at most 80 bytes, anything not printable ASCII
// escaped, so that a message stays one readable line whatever it was given.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tam {

inline std::string quoted(std::string_view text, std::size_t most = 80) {
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < most; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '\'' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    if (text.size() > most) out += "...";
    return out;
}

}  // namespace tam

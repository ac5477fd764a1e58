// A small writer of JSON texts.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace tam {

// s is UTF-8 and goes out as it stands, control characters escaped.
inline void jsonString(std::string& out, const std::string& s) {
    out += '"';
    for (const unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

// JSON has no NaN or infinity: a number that is neither finite goes out as null.
inline void jsonNumber(std::string& out, double v, const char* format = "%.3f") {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    out += buf;
}

}  // namespace tam

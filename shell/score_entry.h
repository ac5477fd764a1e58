// One record of the high-score table. The file stores it as 23 packed bytes; in memory its fields
// are aligned, and the byte form is made and read explicitly.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace tam {

struct TScoreEntry {
    static constexpr std::size_t kStoredSize = 23;

    std::uint8_t NameLength = 0;  // 0..10 as stored
    char NameChars[10] = {};      // the bytes after the name are kept as they stand
    double Date = 0;              // days since 1899-12-30, local time
    std::int32_t Score = 0;

    // The name; a length byte above 10 from a damaged file never reaches past the field.
    std::string Name() const { return std::string(NameChars, std::min<std::size_t>(NameLength, 10)); }
    void SetName(const std::string& name) {
        const std::size_t n = std::min<std::size_t>(name.size(), 10);
        std::memcpy(NameChars, name.data(), n);
        NameLength = static_cast<std::uint8_t>(n);
    }

    // Little-endian: length byte, 10 name bytes, IEEE 754 double, signed 32-bit score.
    void store(std::uint8_t* out) const {
        out[0] = NameLength;
        std::memcpy(out + 1, NameChars, 10);
        std::uint64_t bits;
        std::memcpy(&bits, &Date, 8);
        for (int i = 0; i < 8; ++i) out[11 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
        const auto score = static_cast<std::uint32_t>(Score);
        for (int i = 0; i < 4; ++i) out[19 + i] = static_cast<std::uint8_t>(score >> (8 * i));
    }
    static TScoreEntry load(const std::uint8_t* in) {
        TScoreEntry e;
        e.NameLength = in[0];
        std::memcpy(e.NameChars, in + 1, 10);
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(in[11 + i]) << (8 * i);
        std::memcpy(&e.Date, &bits, 8);
        std::uint32_t score = 0;
        for (int i = 0; i < 4; ++i) score |= static_cast<std::uint32_t>(in[19 + i]) << (8 * i);
        e.Score = static_cast<std::int32_t>(score);
        return e;
    }
};

}  // namespace tam

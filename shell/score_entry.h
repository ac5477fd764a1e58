// One record of the high-score table: 23 packed bytes, as the score file stores them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace tam {

#pragma pack(push, 1)
struct TScoreEntry {
    std::uint8_t NameLength = 0;  // 0..10; a larger value from a damaged file is read as 10
    char NameChars[10] = {};
    double Date = 0;  // days since 1899-12-30, local time
    std::int32_t Score = 0;

    std::string Name() const { return std::string(NameChars, std::min<std::size_t>(NameLength, 10)); }
    // Keeps the bytes after the new name as they stand, as the file does.
    void SetName(const std::string& name) {
        const std::size_t n = std::min<std::size_t>(name.size(), 10);
        std::memcpy(NameChars, name.data(), n);
        NameLength = static_cast<std::uint8_t>(n);
    }
};
#pragma pack(pop)
static_assert(sizeof(TScoreEntry) == 23);

}  // namespace tam

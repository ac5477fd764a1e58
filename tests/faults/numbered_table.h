// Record tables told apart by a number, so that a file shows which save wrote it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attract/score_table.h"

namespace tam::faults {

inline std::vector<std::uint8_t> numberedTable(std::int64_t n) {
    TScoreTable table;
    for (int k = 1; k <= 10; ++k) {
        table[k].SetName("T" + std::to_string(n % 1000000) + "-" + std::to_string(k));
        table[k].Score = static_cast<std::int32_t>(n * 10 + (10 - k));
        table[k].Date = 46000 + static_cast<double>(n) / 1024 + k / 64.0;
    }
    return storeTable(table);
}

// The number of the table the bytes hold, if they are exactly one.
inline std::optional<std::int64_t> tableNumber(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != kScoreFileSize) return std::nullopt;
    const TScoreEntry first = TScoreEntry::load(bytes.data());
    const std::int64_t n = (static_cast<std::int64_t>(first.Score) - 9) / 10;
    if (n < 0 || numberedTable(n) != bytes) return std::nullopt;
    return n;
}

}  // namespace tam::faults

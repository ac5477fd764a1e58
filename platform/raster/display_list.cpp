#include "platform/raster/display_list.h"

#include <algorithm>
#include <iterator>

namespace tam::raster {

std::uint64_t newSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

void DamageMap::compare(const Drawings& was, Drawings& now) {
    // The two lists in step: a drawing left out of one or put into the other damages its box.
    std::fill(std::begin(rows_), std::end(rows_), Cells{});
    Drawing* items = now.items.get();
    const std::size_t m = was.size(), n = now.size();
    const auto changed = [&](std::size_t k) {
        items[k].changed = true;
        damage(items[k].box());
    };
    constexpr std::size_t kLookAhead = 8;
    std::size_t i = 0, j = 0;
    while (i < m && j < n) {
        if (was[i].same(items[j])) {
            ++i, ++j;
            continue;
        }
        // One drawing gone or come is the likeliest (a brick broken, an explosion), then a sprite
        // that moved (a star, the ball); overlapping boxes tell it from its neighbour.
        std::size_t gone = 0, added = 0;
        for (std::size_t k = 1; k <= kLookAhead; ++k) {
            if (i + k < m && was[i + k].same(items[j])) {
                gone = k;
                break;
            }
            if (j + k < n && items[j + k].same(was[i])) {
                added = k;
                break;
            }
            if (k == 1 && was[i].moved(items[j])) break;
        }
        if (gone) {
            for (; gone; --gone) damage(was[i++].box());
        } else if (added) {
            for (; added; --added) changed(j++);
        } else {
            damage(was[i++].box());
            changed(j++);
        }
    }
    for (; i < m; ++i) damage(was[i].box());
    for (; j < n; ++j) changed(j);
}

}  // namespace tam::raster

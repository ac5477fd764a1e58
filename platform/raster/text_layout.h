// Texts laid out and rasterised once, kept as coverage, and the cache of the texts a frame draws.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform.h"

namespace tam {

// The game's texts are single-byte characters of the Western code page.
QString fromAnsi(const std::string& text);

namespace raster {

// A text as the canvas draws it: the coverage of each colour channel over the box of its drawn
// pixels (left, top, right, bottom, relative to the top-left corner it is drawn at), row by row,
// with each row's first and last drawn pixel. A pixel without coverage leaves the background as it
// is; a box damaged under a text finds its pixels by place, without a search.
struct LaidOutText {
    std::string text, name;
    int height = 0;
    bool bold = false, italic = false;
    int advance = 0, lineHeight = 0;  // the box an opaque brush fills
    int left = 0, top = 0, right = 0, bottom = 0;  // the drawn pixels' bounds; empty: none
    struct Span {
        std::int16_t from, to;  // relative to left; from == to: nothing in that row
    };
    std::vector<Span> rows;               // from top to bottom
    std::vector<std::uint32_t> coverage;  // 0x00RRGGBB, each channel 0 to 255, right - left a row
    std::uint64_t lastUse = 0;
    std::uint64_t serial = 0;  // new with each layout

    bool empty() const { return left >= right || top >= bottom; }
    bool matches(const TextStyle& s, const std::string& t) const {
        return s.height == height && s.bold == bold && s.italic == italic && t == text && s.name == name;
    }
    void layOut(const TextStyle& style, const std::string& t);
};

// The texts laid out so far, at most kSize; the oldest unused one makes room for a new one.
class TextCache {
public:
    static constexpr std::size_t kSize = 96;

    // The text laid out in that style, from the cache or laid out now. Before a kept text is
    // replaced, beforeReplacing(text) is told.
    template <class F>
    LaidOutText& laidOut(const TextStyle& style, const std::string& text, F&& beforeReplacing);
    // Lookups so far: a text whose lastUse is above a count taken earlier was used since.
    std::uint64_t uses() const { return uses_; }

private:
    LaidOutText* find(const TextStyle& style, const std::string& text);
    std::size_t roomFor();
    LaidOutText& layOutAt(std::size_t k, const TextStyle& style, const std::string& text);

    std::vector<std::unique_ptr<LaidOutText>> texts_;
    std::size_t next_ = 0;  // where the next lookup starts: texts come in the same order each frame
    std::uint64_t uses_ = 0;
};

template <class F>
LaidOutText& TextCache::laidOut(const TextStyle& style, const std::string& text, F&& beforeReplacing) {
    if (LaidOutText* t = find(style, text)) return *t;
    const std::size_t k = roomFor();
    if (k < texts_.size() && texts_[k]) beforeReplacing(*texts_[k]);
    return layOutAt(k, style, text);
}

}  // namespace raster
}  // namespace tam

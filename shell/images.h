// The image list: 16 picture items with their pattern layout, transparency and surfaces.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/errors.h"
#include "shell/platform.h"

namespace tam {

// What a stored Windows bitmap says of itself.
struct BitmapInfo {
    int width = 0, height = 0;
    int bitsPerPixel = 0;
    int compression = 0;  // 0 uncompressed, 1 RLE8, 2 RLE4
    std::vector<Color> colorTable;
};

// Reads the headers of a Windows bitmap file; false when it is not one.
bool readBitmapInfo(ByteView bmp, BitmapInfo& info);

// One DrawWave call, as a trace records it.
struct WaveDrawing {
    std::string picture;
    int x = 0, y = 0, amplitude = 0, waveLength = 0, phase = 0;
};

class TPictureCollectionItem {
public:
    std::string Name;
    int PatternWidth = 0, PatternHeight = 0;  // 0: the whole picture
    bool Transparent = false;
    std::int32_t TransparentColor = -1;  // 0x00BBGGRR, or -1 for none
    bool SystemMemory = false;
    bool StoredAsDib = false;  // the image list's own compressed form, else a standard bitmap

    // The picture; absent until loaded.
    bool picturePresent() const { return !bmp_.empty() || fixturePicture_; }
    const BitmapInfo& picture() const { return info_; }
    void setPicture(ByteView bmp, const BitmapInfo& info);
    ByteView bitmap() const { return bmp_; }
    // A picture known by its headers alone (tests).
    void setPictureInfo(const BitmapInfo& info);

    int Width() const { return info_.width; }
    int Height() const { return info_.height; }
    int patternWidth() const { return PatternWidth > 0 ? PatternWidth : info_.width; }
    int patternHeight() const { return PatternHeight > 0 ? PatternHeight : info_.height; }
    int PatternCount() const;

    // Surfaces follow the display.
    void makeSurface(DisplayBackend& display);
    void releaseSurface() { surface_.reset(); }
    bool hasSurface() const { return surface_ != nullptr; }

    // Draws one pattern with its top-left at (x, y); an index outside the patterns draws nothing.
    void Draw(DisplayBackend& display, int x, int y, int patternIndex) const;
    // Draws one pattern with each pixel row shifted sideways along a sine wave.
    void DrawWave(DisplayBackend& display, int x, int y, int width, int height, int patternIndex,
                  int amplitude, int waveLength, int phase) const;

    const std::function<void(const WaveDrawing&)>* waveObserver = nullptr;

private:
    bool patternRect(int patternIndex, int& sx, int& sy) const;

    ByteView bmp_;
    mutable std::vector<int> shifts_;  // DrawWave's, kept so that a frame allocates nothing
    bool fixturePicture_ = false;
    BitmapInfo info_;
    std::unique_ptr<ImageSurface> surface_;
};

// The row shifts of DrawWave, one per pixel row.
std::vector<int> waveShifts(int rows, int amplitude, int waveLength, int phase);
void waveShifts(int rows, int amplitude, int waveLength, int phase, std::vector<int>& shifts);

class TDXImageList {
public:
    TDXImageList() = default;
    // Its items point at its observer, so the list stays where it was made.
    TDXImageList(const TDXImageList&) = delete;
    TDXImageList& operator=(const TDXImageList&) = delete;

    std::vector<std::unique_ptr<TPictureCollectionItem>> Items;

    TPictureCollectionItem& add();
    // The item with this name, letter case ignored; raises "Image '%s' not found".
    TPictureCollectionItem& Find(const std::string& name) const;

    void makeSurfaces(DisplayBackend& display);
    void releaseSurfaces();

    // The 256-colour palette built from the pictures (blue, green, red, 0).
    std::uint8_t ColorTable[256][4] = {};

    // Told of every DrawWave call (the headless host records them).
    std::function<void(const WaveDrawing&)> waveObserver;
};

// Fills the list with the game's 16 items and their pictures from the resources.
void loadGameImages(TDXImageList& list, const Resources& resources);

bool sameTextIgnoringCase(const std::string& a, const std::string& b);

// The item of a list with this name, letter case ignored; raises "<kind> '<name>' not found".
template <typename Items>
auto& findByName(const Items& items, const std::string& name, const char* kind) {
    for (const auto& item : items)
        if (sameTextIgnoringCase(item->Name, name)) return *item;
    throw GameError(std::string(kind) + " '" + name + "' not found");
}

}  // namespace tam

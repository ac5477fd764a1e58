// The game's pictures and recordings, drawn and synthesised from code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tam::gen {

struct AssetFile {
    std::string fileName;  // "Star.bmp", "Beep.wav"
    std::vector<std::uint8_t> bytes;
};

// The 16 pictures, in the order of the image list.
std::vector<AssetFile> makePictures();
// The 10 recordings, in the order of the wave list.
std::vector<AssetFile> makeRecordings();

}  // namespace tam::gen

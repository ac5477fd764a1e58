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

// The program's icon as a PNG file, drawn for one size (square, 16 px and up).
std::vector<std::uint8_t> makeIcon(int size);
// The sizes it is installed at.
inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

}  // namespace tam::gen

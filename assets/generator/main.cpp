// Writes the game's 16 pictures and 10 recordings into a folder, and the program's icon at each
// installed size as icons/tamberlin-SIZE.png: tamberlin-assets DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/generator/assets.h"

// Gathers pictures, recordings and icons as names with bytes in one list, then writes them in turn
// below the folder given as the only argument. The icons subfolder is made before the loop because
// opening a file does not create directories. The first failed write ends the run with 1, leaving
// earlier files in place; a wrong argument count gives 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-DIR\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto files = tam::gen::makePictures();
    auto sounds = tam::gen::makeRecordings();
    files.insert(files.end(), sounds.begin(), sounds.end());
    std::filesystem::create_directories(dir / "icons", ec);
    for (int size : tam::gen::kIconSizes)
        files.push_back({"icons/tamberlin-" + std::to_string(size) + ".png", tam::gen::makeIcon(size)});
    for (const auto& f : files) {
        const auto path = dir / f.fileName;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.bytes.data()),
                  static_cast<std::streamsize>(f.bytes.size()));
        // Closing flushes the buffer, so the check below also catches errors that surface only
        // then.
        out.close();
        if (!out) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.string().c_str());
            return 1;
        }
    }
    return 0;
}

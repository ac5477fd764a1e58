// Whole-file reads and writes that never leave a half-written file behind.
#pragma once

#include <string>

#include "shell/platform.h"

namespace tam {

class PosixFileStore : public FileStore {
public:
    // Names are taken relative to this folder ("" for the working directory).
    explicit PosixFileStore(std::string folder = "") : folder_(std::move(folder)) {}

    Result read(const std::string& name, std::vector<std::uint8_t>& data, std::string& error) override;
    // Writes a temporary file beside the target, flushes it to disk and renames it over the target.
    Result write(const std::string& name, const std::vector<std::uint8_t>& data, std::string& error) override;

    std::string pathOf(const std::string& name) const;

private:
    std::string folder_;
};

}  // namespace tam

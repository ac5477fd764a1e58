// Whole-file reads and writes that never leave a half-written file behind.
#pragma once

#include <string>

#include "shell/platform.h"

namespace tam {

class PosixFileStore : public FileStore {
public:
    // Names are taken relative to this folder ("" for the working directory).
    explicit PosixFileStore(std::string folder = "") : folder_(std::move(folder)) {}

    // notFound only when nothing at all is at the name. Anything that is there but cannot be read
    // (no permission, a directory, a symbolic link to nothing, not a regular file) is cannotOpen,
    // so that the caller does not create a file over it; a failing read is error. On failure data
    // is empty and error holds the system's text.
    Result read(const std::string& name, std::vector<std::uint8_t>& data, std::string& error) override;

    // Writes a new file beside the target (a name of its own, never someone else's file), flushes
    // it to disk and renames it over the target, keeping the old file's permission bits and owner.
    // A symbolic link is kept and the file it points to is replaced. A target the user may not
    // write is left alone and reported, as rename would replace it all the same. On any failure
    // the old file is as it was and nothing new is left in the folder: cannotOpen when the new
    // file could not be created, error otherwise. A save that succeeds also takes away the
    // temporaries that saves killed in other processes, now gone, left beside the target.
    Result write(const std::string& name, const std::vector<std::uint8_t>& data, std::string& error) override;

    std::string pathOf(const std::string& name) const;

private:
    std::string folder_;
};

}  // namespace tam

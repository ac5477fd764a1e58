// File reads and writes that never leave a half-written file behind, held off from other games'
// saves of the same file by an advisory lock.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "shell/platform.h"

namespace tam {

class PosixFileStore : public FileStore {
public:
    // Names are taken relative to this folder ("" for the working directory). A read takes at most
    // readLimit bytes, and one more when the file is longer, so that neither time nor memory grows
    // with the file.
    explicit PosixFileStore(std::string folder = "",
                            std::size_t readLimit = std::numeric_limits<std::size_t>::max())
        : folder_(std::move(folder)), readLimit_(readLimit) {}
    ~PosixFileStore() override;
    PosixFileStore(const PosixFileStore&) = delete;
    PosixFileStore& operator=(const PosixFileStore&) = delete;

    // notFound only when nothing at all is at the name. Anything that is there but cannot be read
    // (no permission, a directory, a symbolic link to nothing, not a regular file) is cannotOpen,
    // so that the caller does not create a file over it; a failing read is error. On failure data
    // is empty and error holds the system's text. Waits while another game writes the file.
    Result read(const std::string& name, std::vector<std::uint8_t>& data, std::string& error) override;

    // Writes a new file beside the target (a name of its own, never someone else's file), flushes
    // it to disk and renames it over the target, keeping the old file's permission bits and owner.
    // A symbolic link is kept and the file it points to is replaced. A target the user may not
    // write is left alone and reported, as rename would replace it all the same (root included:
    // a file without any write bit is not replaced). Where the folder refuses a new file but the
    // file itself may be written, the bytes are written into it and flushed. On any failure the
    // old file is as it was and nothing new is left in the folder: cannotOpen when the new file
    // could not be created, error otherwise. A save that succeeds also takes away the temporaries
    // of saves killed before they ended: those that no live save holds locked.
    Result write(const std::string& name, const std::vector<std::uint8_t>& data, std::string& error) override;

    // An exclusive flock on the file at the name (the file a link points to), kept until unlock().
    // Nothing is held when there is no regular file there, or the file system has no such locks.
    void lock(const std::string& name) override;
    void unlock() override;

    std::string pathOf(const std::string& name) const;

private:
    // The lock this store holds is on that file.
    bool holds(const struct stat& file) const;

    std::string folder_;
    std::size_t readLimit_;
    int lockFd_ = -1;
    dev_t lockDevice_ = 0;
    ino_t lockInode_ = 0;
};

}  // namespace tam

#include "platform/posix/file_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tam {

namespace {

constexpr const char* kBrokenLink = " (a symbolic link to a missing file)";
// Other writers' temporaries may hold the first names tried; this many are tried before giving up.
constexpr unsigned kTemporaryNames = 100;

std::string describe(const std::string& what, const std::string& path, int err) {
    return what + " \"" + path + "\": " + std::strerror(err);
}

std::string notRegular(const std::string& what, const std::string& path) {
    return what + " \"" + path + "\": not a regular file";
}

// What a failing write, flush or close of the new file means to the player; a folder out of
// inodes refuses the new file with the same ENOSPC as one out of blocks.
std::string writeFailure(const std::string& path, int err) {
    if (err == ENOSPC || err == EDQUOT || err == EFBIG)
        return "Cannot write \"" + path + "\": Disk full (" + std::strerror(err) + ")";
    return describe("Cannot write", path, err);
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int flockRetried(int fd, int operation) {
    int r;
    while ((r = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    return r;
}

// An open descriptor of the regular file at the path, holding the lock; -1 when there is none or
// it cannot be locked. A file renamed over the path while the lock was waited for is let go and
// the new one locked, so that the lock is always on the file the path names.
int lockedFile(const std::string& path, int operation) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // A file only its writers may open is locked through a write descriptor; nothing is written.
        if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || flockRetried(fd, operation) != 0) {
            ::close(fd);
            return -1;
        }
        struct stat now {};
        if (::stat(path.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino) return fd;
        ::close(fd);
    }
}

// The temporaries' names: "<target>.tmp-<pid>-<attempt>". The number makes a name of this
// process's own; whether a temporary is live is told by its lock, as a process number may belong
// to another PID namespace.
bool temporaryName(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    const auto dash = rest.find('-');
    return dash != 0 && dash != std::string::npos && dash + 1 < rest.size() && rest[0] != '0' &&
           rest.find_first_not_of("0123456789-") == std::string::npos && rest.find('-', dash + 1) == std::string::npos;
}

// A killed save leaves its temporary behind, unlocked since its process is gone; a live save
// holds its own locked from its creation on. Run under the target's lock only, so that no save of
// another game is making its temporary meanwhile.
void removeStaleTemporaries(const std::string& target) {
    const auto slash = target.find_last_of('/');
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
    DIR* folder = ::opendir(directoryOf(target).c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!temporaryName(name, prefix)) continue;
        const int fd = ::openat(::dirfd(folder), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, now {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flockRetried(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(::dirfd(folder), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino)
            ::unlinkat(::dirfd(folder), name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(folder);
}

using Result = FileStore::Result;

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The data written over the file's own bytes from the start, the rest cut off, and flushed.
FileStore::Result writeInPlace(const std::string& target, const std::string& path,
                               const std::vector<std::uint8_t>& data, std::string& error) {
    Descriptor out{::open(target.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (out.fd < 0) {
        error = writeFailure(path, errno);
        return Result::cannotOpen;
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(out.fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = writeFailure(path, errno);
            return Result::error;
        }
        if (n == 0) {
            error = writeFailure(path, ENOSPC);
            return Result::error;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(out.fd, static_cast<off_t>(data.size())) != 0 || ::fsync(out.fd) != 0) {
        error = writeFailure(path, errno);
        return Result::error;
    }
    const int closed = ::close(out.fd);
    out.fd = -1;
    if (closed != 0) {
        error = writeFailure(path, errno);
        return Result::error;
    }
    return Result::ok;
}

}  // namespace

PosixFileStore::~PosixFileStore() { unlock(); }

std::string PosixFileStore::pathOf(const std::string& name) const {
    if (folder_.empty() || (!name.empty() && name.front() == '/')) return name;
    return folder_.back() == '/' ? folder_ + name : folder_ + "/" + name;
}

bool PosixFileStore::holds(const struct stat& file) const {
    return lockFd_ >= 0 && file.st_dev == lockDevice_ && file.st_ino == lockInode_;
}

void PosixFileStore::lock(const std::string& name) {
    unlock();
    lockFd_ = lockedFile(pathOf(name), LOCK_EX);
    struct stat held {};
    if (lockFd_ >= 0 && ::fstat(lockFd_, &held) == 0) {
        lockDevice_ = held.st_dev;
        lockInode_ = held.st_ino;
    }
}

void PosixFileStore::unlock() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

FileStore::Result PosixFileStore::read(const std::string& name, std::vector<std::uint8_t>& data,
                                       std::string& error) {
    data.clear();
    const std::string path = pathOf(name);
    // Non-blocking, so that a pipe in the file's place cannot hang the start.
    Descriptor in{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (in.fd < 0) {
        const int err = errno;
        error = describe("Cannot open", path, err);
        if (err != ENOENT) return Result::cannotOpen;
        // A link that points nowhere is still something the caller must not write over.
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0) {
            error += kBrokenLink;
            return Result::cannotOpen;
        }
        return Result::notFound;
    }
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) {
        error = describe("Cannot open", path, errno);
        return Result::cannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? describe("Cannot open", path, EISDIR) : notRegular("Cannot open", path);
        return Result::cannotOpen;
    }
    // A save that writes the file in place holds it locked; a file the lock is not to be had on
    // is read all the same.
    if (!holds(info)) flockRetried(in.fd, LOCK_SH);
    const std::size_t most = readLimit_ == std::numeric_limits<std::size_t>::max() ? readLimit_ : readLimit_ + 1;
    std::uint8_t buffer[4096];
    while (data.size() < most) {
        const ssize_t n = ::read(in.fd, buffer, std::min(sizeof buffer, most - data.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = describe("Cannot read", path, errno);
            data.clear();
            return Result::error;
        }
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
    }
    return Result::ok;
}

FileStore::Result PosixFileStore::write(const std::string& name, const std::vector<std::uint8_t>& data,
                                        std::string& error) {
    const std::string path = pathOf(name);
    // The file's own lock, unless this store holds it already: another game's save of the file
    // waits, and a temporary made beside it meanwhile can only be a live save's or a dead one's.
    Descriptor ownLock;
    bool locked = false;
    {
        struct stat current {};
        locked = ::stat(path.c_str(), &current) == 0 && holds(current);
        if (!locked) ownLock.fd = lockedFile(path, LOCK_EX);
        locked = locked || ownLock.fd >= 0;
    }
    std::string target = path;  // the file that is replaced: the one a link points to
    struct stat old {};
    bool replacing = false;
    if (::lstat(path.c_str(), &old) == 0) {
        if (S_ISLNK(old.st_mode)) {
            char* resolved = ::realpath(path.c_str(), nullptr);
            if (resolved == nullptr) {
                const int err = errno;
                error = describe("Cannot write", path, err) + (err == ENOENT ? kBrokenLink : "");
                return Result::error;
            }
            target = resolved;
            std::free(resolved);
            if (::stat(target.c_str(), &old) != 0) {
                error = describe("Cannot write", path, errno);
                return Result::error;
            }
        }
        if (S_ISDIR(old.st_mode)) {
            error = describe("Cannot write", path, EISDIR);
            return Result::error;
        }
        if (!S_ISREG(old.st_mode)) {
            error = notRegular("Cannot write", path);
            return Result::error;
        }
        // The rename needs only the folder's permission: without this a file the player made
        // read-only would be replaced all the same. Root passes any access check, so for root a
        // file that no one may write counts as read-only too.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            error = describe("Cannot write", path, errno);
            return Result::error;
        }
        if (::geteuid() == 0 && (old.st_mode & 0222) == 0) {
            error = describe("Cannot write", path, EACCES);
            return Result::error;
        }
        replacing = true;
    } else if (errno != ENOENT) {
        error = describe("Cannot write", path, errno);
        return Result::error;
    }

    // O_EXCL: a file (or a link) already at the name belongs to someone else and is never opened.
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        temp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : 0644);
        if (fd < 0 && (errno != EEXIST || attempt + 1 == kTemporaryNames)) {
            const int err = errno;
            // A folder shared through the file's group, or one the file system will not add to:
            // the file itself may still take the bytes.
            if (replacing && (err == EACCES || err == EPERM || err == EROFS))
                return writeInPlace(target, path, data, error);
            error = writeFailure(path, err);
            return Result::cannotOpen;
        }
    }
    // Locked from the start, so that no other game's save takes it for a dead one's.
    flockRetried(fd, LOCK_EX | LOCK_NB);
    const auto fail = [&](std::string text) {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        error = std::move(text);
        return Result::error;
    };

    if (replacing) {
        // Only root can give a file away; anyone else keeps the new file as their own. The owner
        // goes first, as changing it may clear mode bits.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
            [[maybe_unused]] const int given = ::fchown(fd, old.st_uid, old.st_gid);
        }
        if (::fchmod(fd, old.st_mode & 0777) != 0) return fail(describe("Cannot write", path, errno));
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(writeFailure(path, errno));
        }
        // A short write is retried: the next one tells why (a full disk, a size limit).
        if (n == 0) return fail(writeFailure(path, ENOSPC));
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(writeFailure(path, errno));
    // While the path still names the locked file, no other game's save can be making a temporary:
    // what is left beside it unlocked is a dead save's. This save's own is locked by fd.
    if (locked) removeStaleTemporaries(target);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(describe("Cannot write", path, errno));
    // The temporary's lock goes only once it has its final name. Its bytes are flushed already,
    // and the file is replaced: what closing says no longer fails the save.
    ::close(fd);
    fd = -1;
    // The rename itself is made durable by flushing the folder; not reported either.
    const int dir = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Result::ok;
}

}  // namespace tam

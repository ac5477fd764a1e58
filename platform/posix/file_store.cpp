#include "platform/posix/file_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// What a failing write, flush or close of the new file means to the player.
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

// A killed save leaves its temporary behind; the next save takes away those whose process is gone.
// A live process's (a save under way in another game, or a number taken again) is left alone.
void removeStaleTemporaries(const std::string& target) {
    const auto slash = target.find_last_of('/');
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp-";
    DIR* folder = ::opendir(directoryOf(target).c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() ||
            name[prefix.size()] < '1' || name[prefix.size()] > '9')
            continue;
        // "<pid>-<attempt>", as the names are made below.
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || pid == ::getpid() || *end != '-' || end[1] == '\0' ||
            std::strspn(end + 1, "0123456789") != std::strlen(end + 1))
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(::dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(::dirfd(folder), name.c_str(), 0);
    }
    ::closedir(folder);
}

}  // namespace

std::string PosixFileStore::pathOf(const std::string& name) const {
    if (folder_.empty() || (!name.empty() && name.front() == '/')) return name;
    return folder_.back() == '/' ? folder_ + name : folder_ + "/" + name;
}

FileStore::Result PosixFileStore::read(const std::string& name, std::vector<std::uint8_t>& data,
                                       std::string& error) {
    data.clear();
    const std::string path = pathOf(name);
    // Non-blocking, so that a pipe in the file's place cannot hang the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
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
    if (::fstat(fd, &info) != 0) {
        error = describe("Cannot open", path, errno);
        ::close(fd);
        return Result::cannotOpen;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? describe("Cannot open", path, EISDIR) : notRegular("Cannot open", path);
        ::close(fd);
        return Result::cannotOpen;
    }
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = describe("Cannot read", path, errno);
            ::close(fd);
            data.clear();
            return Result::error;
        }
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
    }
    ::close(fd);
    return Result::ok;
}

FileStore::Result PosixFileStore::write(const std::string& name, const std::vector<std::uint8_t>& data,
                                        std::string& error) {
    const std::string path = pathOf(name);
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
        // read-only would be replaced all the same.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            error = describe("Cannot write", path, errno);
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
            error = describe("Cannot write", path, errno);
            return Result::cannotOpen;
        }
    }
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
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(writeFailure(path, errno));
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(describe("Cannot write", path, errno));
    // The rename itself is made durable by flushing the folder. The file is replaced by now, so
    // a failure here is not reported as a failed save.
    const int dir = ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    removeStaleTemporaries(target);
    return Result::ok;
}

}  // namespace tam

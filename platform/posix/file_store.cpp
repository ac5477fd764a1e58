#include "platform/posix/file_store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tam {

namespace {

std::string describe(const std::string& what, const std::string& path, int err) {
    return what + " \"" + path + "\": " + std::strerror(err);
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        error = describe("Cannot open", path, err);
        return err == ENOENT ? Result::notFound : Result::cannotOpen;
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
    const std::string temp = path + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = describe("Cannot create", temp, errno);
        return Result::cannotOpen;
    }
    const auto fail = [&](int code) {
        error = describe("Cannot write", temp, code);
        ::close(fd);
        ::unlink(temp.c_str());
        return Result::error;
    };
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) return fail(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        error = describe("Cannot close", temp, errno);
        ::unlink(temp.c_str());
        return Result::error;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = describe("Cannot replace", path, errno);
        ::unlink(temp.c_str());
        return Result::error;
    }
    // The rename itself is made durable by flushing the directory.
    const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Result::ok;
}

}  // namespace tam

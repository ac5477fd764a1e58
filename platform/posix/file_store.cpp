#include "platform/posix/file_store.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tam {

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
        error = std::strerror(errno);
        return errno == ENOENT ? Result::notFound : Result::cannotOpen;
    }
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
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
        error = std::strerror(errno);
        return Result::cannotOpen;
    }
    const auto fail = [&](int code) {
        error = std::strerror(code);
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
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return Result::error;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return Result::error;
    }
    return Result::ok;
}

}  // namespace tam

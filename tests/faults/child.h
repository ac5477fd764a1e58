// Child processes and folders for the fault tests: a program run as the unprivileged user, under a
// file size limit or traced system call by system call, and a scratch folder it may write.
#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tam::faults {

namespace fs = std::filesystem;

inline bool isRoot() { return ::geteuid() == 0; }

// The account unprivileged runs use when the tests run as root.
inline constexpr uid_t kNobody = 65534;

// Who a case runs as: the tests' own user, or (only when that is root) the unprivileged account.
enum class As { self, nobody };

inline const char* asName(As as) { return as == As::self ? (isRoot() ? "root" : "user") : "nobody"; }

struct ChildOptions {
    std::vector<std::string> argv;
    As as = As::self;
    // RLIMIT_FSIZE, with SIGXFSZ as the system leaves it: killing, so that a program must ignore it
    // itself for the write to fail with EFBIG instead.
    std::optional<rlim_t> fileSizeLimit;
    std::optional<rlim_t> addressSpaceLimit;  // RLIMIT_AS
    bool traced = false;                  // stops at exec for a tracer
    std::vector<std::pair<std::string, std::string>> env;
};

// A program with its standard output in a pipe and its standard error in a file.
class Child {
public:
    explicit Child(const ChildOptions& o) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        char errName[] = "/tmp/tamberlin-fault-stderr.XXXXXX";
        const int err = ::mkostemp(errName, O_CLOEXEC);
        if (err < 0) throw std::runtime_error("mkostemp");
        ::unlink(errName);
        std::vector<char*> args;
        for (const std::string& a : o.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid = ::fork();
        if (pid < 0) throw std::runtime_error("fork");
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            for (const auto& [name, value] : o.env) ::setenv(name.c_str(), value.c_str(), 1);
            if (o.fileSizeLimit) {
                std::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit{*o.fileSizeLimit, *o.fileSizeLimit};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
            }
            if (o.addressSpaceLimit) {
                const rlimit limit{*o.addressSpaceLimit, *o.addressSpaceLimit};
                if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
            }
            if (o.as == As::nobody &&
                (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                 ::setresuid(kNobody, kNobody, kNobody) != 0))
                ::_exit(126);
            if (o.traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(124);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        err_ = err;
    }
    ~Child() {
        if (pid > 0 && !reaped_) {
            ::kill(pid, SIGKILL);
            wait();
        }
        ::close(out_);
        ::close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The wait status.
    int wait() {
        if (!reaped_) {
            while (::waitpid(pid, &status_, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
        }
        return status_;
    }
    // For a tracer that waited for the end itself.
    void reaped(int status) {
        status_ = status;
        reaped_ = true;
    }
    // Standard output up to its end (the child gone).
    std::string output() {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }
    std::string errors() const {
        std::string text;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(err_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return text;
    }

    pid_t pid = -1;

private:
    int out_ = -1, err_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

inline std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A fresh folder in the temporary directory, owned by whoever the case runs as.
class ScratchFolder {
public:
    explicit ScratchFolder(As as = As::self) : as_(as) {
        std::string pattern = (fs::temp_directory_path() / "tamberlin-faults.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        dir = pattern;
        ::chmod(dir.c_str(), 0755);
        if (as == As::nobody && ::chown(dir.c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown");
    }
    ~ScratchFolder() {
        std::error_code ec;
        // A case may have left it read-only, or mounted something on it.
        ::chmod(dir.c_str(), 0755);
        fs::remove_all(dir, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string file() const { return path("Registros.bin"); }

    // A file of the case's user.
    void put(const std::string& name, const std::vector<std::uint8_t>& bytes, mode_t mode = 0644) const;

    std::vector<std::string> names() const {
        std::vector<std::string> list;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) list.push_back(e.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    }

    std::string dir;

private:
    As as_;
};

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void ScratchFolder::put(const std::string& name, const std::vector<std::uint8_t>& bytes, mode_t mode) const {
    writeBytes(path(name), bytes);
    ::chmod(path(name).c_str(), mode);
    if (as_ == As::nobody && ::chown(path(name).c_str(), kNobody, kNobody) != 0) throw std::runtime_error("chown");
}

}  // namespace tam::faults

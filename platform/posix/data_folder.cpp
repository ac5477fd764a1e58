/*
 * Works out the per-user data and config folders from environment values and creates folder paths
 * piece by piece. The versions without parameters read the environment and pass it to those with
 * parameters, which decide from their arguments alone. An empty string means that no absolute base
 * was found.
 */
#include "platform/posix/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tam {

namespace {

bool absolute(const char* path) { return path && path[0] == '/'; }

// Trailing slashes are dropped but a lone root is kept: "/data//" gives "/data/tamberlin", and "/"
// gives "/tamberlin".
std::string joined(std::string folder, const char* tail) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder == "/" ? folder + tail : folder + "/" + tail;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* homeFolder() {
    const char* home = std::getenv("HOME");
    if (!absolute(home)) {
        // Without an account entry, home stays null or relative, which the callers' absolute check
        // turns down.
        if (const passwd* account = ::getpwuid(::getuid())) home = account->pw_dir;
    }
    return home;
}

}  // namespace

std::string userDataFolder(const char* xdgDataHome, const char* home) {
    if (absolute(xdgDataHome)) return joined(xdgDataHome, "tamberlin");
    if (absolute(home)) return joined(home, ".local/share/tamberlin");
    return {};
}

std::string userDataFolder() { return userDataFolder(std::getenv("XDG_DATA_HOME"), homeFolder()); }

std::string userConfigFolder(const char* xdgConfigHome, const char* home) {
    if (absolute(xdgConfigHome)) return joined(xdgConfigHome, "tamberlin");
    if (absolute(home)) return joined(home, ".config/tamberlin");
    return {};
}

std::string userConfigFolder() { return userConfigFolder(std::getenv("XDG_CONFIG_HOME"), homeFolder()); }

// For "/a/b" this handles "/a", then "/a/b"; searching from index 1 skips the root slash. An empty
// path creates nothing and returns true.
bool makeFolders(const std::string& path, std::string& error) {
    // Each prefix that ends before a slash, then the whole path.
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string part = end == std::string::npos ? path : path.substr(0, end);
        if (!part.empty() && part.back() != '/' && !isFolder(part)) {
            // EEXIST is let through because another process may have made the folder since the
            // check; the second isFolder tells that from a file in the way.
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                error = "Cannot create the folder \"" + part + "\": " + std::strerror(errno);
                return false;
            }
            if (!isFolder(part)) {
                error = "Cannot create the folder \"" + part + "\": " + std::strerror(EEXIST);
                return false;
            }
        }
        if (end == std::string::npos) return true;
    }
}

}  // namespace tam

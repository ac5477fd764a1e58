/*
 * Tries the displays Qt would try, in the same order, and returns an empty string at the first
 * that answers, or else one line joining the reasons for all failures. An X connection that
 * succeeds is kept open in a file-wide pointer, while a Wayland one is closed at once. The caller
 * therefore asks first, starts Qt, and then releases the probe.
 */
#include "app/tamberlin/display_check.h"

#include <QByteArray>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tam {

namespace {

// An unset variable and one set to nothing both come back as an empty string, and the callers
// treat them alike.
std::string env(const char* name) {
    const QByteArray v = qgetenv(name);
    return v.toStdString();
}

// The platform plugins this Qt has, by the names QT_QPA_PLATFORM takes.
QStringList plugins() {
    QStringList names;
    const QDir dir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
    for (QString file : dir.entryList({QStringLiteral("libq*.so")}, QDir::Files)) {
        // Cuts 4 characters in front and 3 behind: libqxcb.so has 10, so 3 are kept from position
        // 4, "xcb".
        file = file.mid(4, file.size() - 7);  // libq<name>.so
        names << file;
        if (file.startsWith(QLatin1String("wayland"))) names << QStringLiteral("wayland");
    }
    return names;
}

// Held until Qt has its own connection: a server that resets when its last client leaves (Xvfb
// does) would refuse Qt for a moment after the probe's went.
xcb_connection_t* probe = nullptr;

std::string xcbProblem() {
    const std::string display = env("DISPLAY");
    if (display.empty()) return "DISPLAY is not set";
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the failed connection still has to be disconnected.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        return "the X display '" + display + "' (DISPLAY)";
    }
    // Closes a probe left by an earlier call. The new connection is already open by then, so the
    // server is not left without a client in between.
    releaseDisplayProbe();
    probe = c;
    return {};
}

std::string waylandProblem() {
    std::string name = env("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    const std::string runtime = env("XDG_RUNTIME_DIR");
    if (name[0] != '/' && runtime.empty()) return "the Wayland display '" + name + "': XDG_RUNTIME_DIR is not set";
    const std::string path = name[0] == '/' ? name : runtime + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for a closing zero, which the copy does not write: it is there
    // because address starts zeroed.
    if (path.size() >= sizeof address.sun_path) return "the Wayland display '" + name + "'";
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
    return ok ? std::string() : "the Wayland display '" + name + "' (WAYLAND_DISPLAY)";
}

}  // namespace

void releaseDisplayProbe() {
    // Does nothing when no probe is held, and clearing the pointer makes a second call harmless.
    if (probe) xcb_disconnect(probe);
    probe = nullptr;
}

std::string displayProblem() {
    // The platforms Qt tries, in its order: QT_QPA_PLATFORM's list, or the session's kind first.
    QStringList tried;
    const std::string chosen = env("QT_QPA_PLATFORM");
    if (!chosen.empty()) tried = QString::fromStdString(chosen).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    else if (env("XDG_SESSION_TYPE") == "wayland") tried = {QStringLiteral("wayland"), QStringLiteral("xcb")};
    else tried = {QStringLiteral("xcb")};
    const QStringList have = plugins();
    std::string problems;
    for (const QString& entry : tried) {
        // Only the part before the colon is compared with the plugin names.
        const QString name = entry.section(QLatin1Char(':'), 0, 0);  // "xcb:option=value"
        std::string problem;
        if (!have.contains(name)) {
            problem = "no platform plugin '" + name.toStdString() + "'";
            if (!chosen.empty()) problem += " (QT_QPA_PLATFORM; this Qt has " + have.join(QStringLiteral(", ")).toStdString() + ")";
        } else if (name == QLatin1String("xcb")) {
            problem = xcbProblem();
        } else if (name.startsWith(QLatin1String("wayland"))) {
            problem = waylandProblem();
        }
        // A plugin that is neither xcb nor wayland, such as offscreen, has no display to probe and
        // counts as able to open.
        if (problem.empty()) return {};
        problems += (problems.empty() ? "" : ", nor ") + problem;
    }
    return "no display to open the window on: " + problems;
}

}  // namespace tam

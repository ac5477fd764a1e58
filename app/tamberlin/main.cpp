// The game in its window.
#include <QApplication>
#include <QFontDatabase>
#include <fstream>
#include <functional>
#include <optional>
#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

#include "app/qt_messages.h"
#include "app/tamberlin/display_check.h"
#include "app/tamberlin/gamepad_pause.h"
#include "app/tamberlin/options.h"
#include "assets/resources.h"
#include "attract/score_table.h"
#include "platform/posix/data_folder.h"
#include "platform/posix/file_store.h"
#include "platform/qt/presenter.h"
#include "platform/qt/settings.h"
#include "platform/qt/settings_dialog.h"
#include "platform/replay/journal.h"
#include "platform/qt/system_clock.h"
#include "platform/qt/window.h"
#include "platform/sdl/sdl_joystick.h"
#include "platform/sdl/sdl_sound.h"
#include "shell/form.h"

namespace {

int usageError(const std::string& message) {
    std::fprintf(stderr, "tamberlin: %s\n%s", message.c_str(), tam::kGameUsage);
    return 2;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The saved settings with what the command line says for this run over them.
tam::GameSettings forThisRun(tam::GameSettings g, const tam::GameOptions& o) {
    if (o.scale) g.scale = *o.scale;
    if (o.fullscreen) g.fullscreen = *o.fullscreen;
    if (o.smooth) g.smooth = *o.smooth;
    if (o.masterVolume) g.masterVolume = *o.masterVolume;
    if (o.musicVolume) g.musicVolume = *o.musicVolume;
    if (o.effectsVolume) g.effectsVolume = *o.effectsVolume;
    if (o.mouseFollows) g.mouseFollows = *o.mouseFollows;
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    // A save past the file size limit then fails with EFBIG and is reported, as a full disk is,
    // instead of killing the game with its temporary left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    tam::GameOptions options;
    try {
        options = tam::parseGameOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const tam::OptionError& e) {
        return usageError(e.what());
    }
    if (options.help) {
        std::fputs(tam::gameHelp(tam::userDataFolder()).c_str(), stdout);
        return 0;
    }
    const tam::PlatformChoice opensOn =
        tam::platformFor(options.platform, qEnvironmentVariable("QT_QPA_PLATFORM").toStdString(),
                         !qEnvironmentVariableIsEmpty("DISPLAY"), !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    if (options.version) {
        std::printf("%s\nplatform: %s\n", tam::kGameVersion, opensOn.name.c_str());
        return 0;
    }
    // The folder of the record file: the user's data folder whatever the working directory is,
    // so that a player has one table, unless --dir names another ("." the working directory).
    std::string records;
    if (options.records == tam::GameOptions::Records::folder) {
        if (!isFolder(options.dir)) return usageError("--dir: there is no folder '" + options.dir + "'");
        records = options.dir;
    } else {
        records = tam::userDataFolder();
        if (records.empty()) return usageError("neither XDG_DATA_HOME nor a home folder is known: name a folder with --dir");
        // The game still starts: it reports the failed save of the record table itself.
        std::string error;
        if (!tam::makeFolders(records, error)) std::fprintf(stderr, "tamberlin: %s\n", error.c_str());
    }

    // The journal is checked before the display, as the other options are.
    int journalFd = -1;
    if (!options.record.empty()) {
        std::string error;
        journalFd = tam::openJournalFile(options.record, records.empty() ? "Registros.bin" : records + "/Registros.bin", error);
        if (journalFd < 0) return usageError("--record: " + error);
    }
    if (!opensOn.qpa.empty()) qputenv("QT_QPA_PLATFORM", opensOn.qpa.c_str());
    // A display Qt cannot open makes it abort with a core dump; say plainly which one instead.
    if (const std::string problem = tam::displayProblem(); !problem.empty()) {
        std::fprintf(stderr, "tamberlin: %s\n", problem.c_str());
        return 1;
    }
    tam::quietQtStartMessages();
    // Qt sees no options: the command line is the game's.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    tam::releaseDisplayProbe();
    // Lets a Wayland compositor match the window to its menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(TAMBERLIN_APP_ID));
    // SDL would turn SIGINT and SIGTERM into events nobody reads, and the program would not end.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    const std::string configFolder = tam::userConfigFolder();
    const QString settingsPath = configFolder.empty() ? QString() : tam::settingsFile(configFolder);
    tam::GameSettings settings = forThisRun(tam::loadSettings(settingsPath), options);

    tam::QtPresenter display(tam::QtPresenter::Path::TAMBERLIN_PRESENTER_PATH, std::max(1, settings.scale));
    // Qt's font database (the font configuration read, the fonts listed) takes milliseconds, and
    // Qt first needs it to lay out the window: it is filled meanwhile, beside the making of the sound
    // and the window (beside the display's, it slowed that down by as much as it saved).
    std::jthread fontDatabase([] { QFontDatabase::families(); });
    tam::QtResources resources;
    tam::SdlSound sound;
    tam::SdlJoystick joystick(tam::gamepadMappingFile());
    tam::QtWindowHost host(display, tam::WindowOptions{settings.scale, settings.fullscreen, settings.smooth});
    host.setJoystick([&joystick] { return joystick.read(); });
    tam::routeStartToPause(joystick, host);
    host.setFocusListener([&sound](bool focused) { sound.setFocused(focused); });
    tam::SystemClock systemClock;
    tam::PosixFileStore store(records, tam::kScoreFileSize);
    tam::Clock* clock = &systemClock;
    tam::InputBackend* input = &host.input();
    tam::WindowBackend* window = &host;
    tam::FileStore* files = &store;
    // With --record every read of the game's goes through the journal on its way.
    std::optional<tam::JournalWriter> journal;
    std::optional<tam::RecordingClock> recordedClock;
    std::optional<tam::RecordingInput> recordedInput;
    std::optional<tam::RecordingWindow> recordedWindow;
    std::optional<tam::RecordingFiles> recordedFiles;
    if (journalFd >= 0) {
        journal.emplace(journalFd, options.record);
        // A crash report then replays up to the crash.
        tam::flushJournalOnFatalSignal(&*journal);
        clock = &recordedClock.emplace(systemClock, *journal);
        input = &recordedInput.emplace(host.input(), *journal);
        window = &recordedWindow.emplace(host, *journal);
        files = &recordedFiles.emplace(store, *journal);
    }
    tam::Platform platform{display, sound, *input, *clock, *window, resources, *files};

    // The components are made with the window: the sound device opens and the devices are
    // acquired here; then the window is shown and FormCreate starts the display and the timer.
    tam::TfrmDirectx form(platform);
    if (journal)
        form.hostCallObserver = [&journal, &form](const tam::HostCall& call) {
            journal->inputSettings(form.DXInput);
            journal->hostCall(call);
        };
    const auto apply = [&](const tam::GameSettings& g) {
        sound.setVolumes(g.masterVolume, g.musicVolume, g.effectsVolume);
        tam::applyKeys(g.keys, form.DXInput);
        form.DXInput.MouseFollows = g.mouseFollows;
        host.input().setFollow(g.mouseFollows, g.mouseSensitivity);
        host.setQuitGuard(g.askBeforeQuit ? std::function<bool()>([&host] { return tam::askToQuit(&host.window()); })
                                          : nullptr);
    };
    apply(settings);
    host.addSettingsEntry([&] {
        tam::SettingsDialog box(settings, &host.window());
        if (box.exec() != QDialog::Accepted) return;
        const tam::GameSettings before = std::exchange(settings, box.settings());
        apply(settings);
        // A window the player resized keeps its size unless the box changed the scale.
        if (settings.scale != before.scale) host.setScale(settings.scale);
        if (settings.fullscreen != before.fullscreen) host.setFullScreen(settings.fullscreen);
        host.setSmooth(settings.smooth);
        std::string error;
        if (settingsPath.isEmpty())
            host.errorBox("Settings", "The settings cannot be kept: neither XDG_CONFIG_HOME nor a home folder is known.");
        else if (!tam::saveSettings(settingsPath, settings, error))
            host.errorBox("Settings", error);
    });
    host.attach(form);
    fontDatabase.join();
    host.show();
    if (settings.scale != 0 && host.openingScale() < settings.scale)
        std::fprintf(stderr, "tamberlin: scale %d does not fit the screen: the window opens at scale %d\n",
                     settings.scale, host.openingScale());
    form.FormCreate();
    host.updateDriver();
    app.exec();
    if (journal) journal->end(tam::journalEndOf(form));
    return 0;
}

/*
 * Reads and writes the player's settings as text values in an INI file, and hands the chosen keys
 * to the input component. Loading starts from the defaults and replaces a value only when the
 * stored one passes its check, so a damaged entry costs no more than itself. The keys are the
 * exception: they are accepted or rejected as one set. Saving writes the same names and forms that
 * loading expects, so the two must change together.
 */
#include "platform/qt/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "shell/input.h"

namespace tam {

namespace {

// Indexed by KeyAction, so the order must follow that enum.
const char* const kKeyNames[kKeyActions] = {"keys/left", "keys/right", "keys/button1"};

int intIn(const QSettings& s, const char* key, int fallback, int low, int high) {
    bool ok = false;
    const int v = s.value(QString::fromLatin1(key)).toInt(&ok);
    // A value out of range is replaced, not clamped: a scale of 9 with limits 1 to 4 reads as the
    // fallback, not as 4.
    return ok && v >= low && v <= high ? v : fallback;
}

bool boolIn(const QSettings& s, const char* key, bool fallback) {
    const QString v = s.value(QString::fromLatin1(key)).toString();
    // Only these exact lower-case words count; anything else, "1" included, gives the fallback.
    if (v == QLatin1String("true")) return true;
    if (v == QLatin1String("false")) return false;
    return fallback;
}

// "72 37 100": the virtual-key codes; false for anything else.
bool keysIn(const QSettings& s, const char* key, ActionKeys& keys) {
    const QStringList words = s.value(QString::fromLatin1(key)).toString().split(u' ', Qt::SkipEmptyParts);
    if (words.size() != kKeysPerAction) return false;
    for (int i = 0; i < kKeysPerAction; ++i) {
        bool ok = false;
        const int v = words[i].toInt(&ok);
        // Zero is allowed as an empty slot. On failure the earlier slots have already been
        // overwritten, so the caller must pass a copy it can discard.
        if (!ok || v < 0 || v > 0xFE) return false;
        keys[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(v);
    }
    return true;
}

}  // namespace

QString settingsFile(const std::string& folder) {
    return QString::fromStdString(folder) + QStringLiteral("/tamberlin.conf");
}

GameSettings loadSettings(const QString& file) {
    GameSettings g;
    if (file.isEmpty() || !QFileInfo::exists(file)) return g;
    const QSettings s(file, QSettings::IniFormat);
    g.masterVolume = intIn(s, "volume/master", g.masterVolume, 0, 100);
    g.musicVolume = intIn(s, "volume/music", g.musicVolume, 0, 100);
    g.effectsVolume = intIn(s, "volume/effects", g.effectsVolume, 0, 100);
    // Work on a copy, so that g keeps the default keys unless the whole set proves good.
    KeyBindings keys = g.keys;
    bool keysOk = true;
    for (int a = 0; a < kKeyActions; ++a) keysOk = keysIn(s, kKeyNames[a], keys[static_cast<std::size_t>(a)]) && keysOk;
    // Clashes are looked for only after all the actions are read, since each key is compared with
    // the complete set.
    for (int a = 0; a < kKeyActions && keysOk; ++a)
        for (int k = 0; k < kKeysPerAction; ++k)
            if (!keyRefusal(keys, a, k, keys[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)]).empty())
                keysOk = false;
    if (keysOk) g.keys = keys;
    // A missing or unknown mode counts as off, which is also the default.
    g.mouseFollows = s.value(QStringLiteral("mouse/mode")).toString() == QLatin1String("follow");
    g.mouseSensitivity = intIn(s, "mouse/sensitivity", g.mouseSensitivity, kMinSensitivity, kMaxSensitivity);
    const QString scale = s.value(QStringLiteral("window/scale")).toString();
    // The word "fit" stands for scale 0. A literal 0 in the file is outside 1 to 4 and reads as
    // the default scale.
    g.scale = scale == QLatin1String("fit") ? 0 : intIn(s, "window/scale", g.scale, 1, 4);
    g.fullscreen = boolIn(s, "window/fullscreen", g.fullscreen);
    g.smooth = boolIn(s, "window/smooth", g.smooth);
    g.askBeforeQuit = boolIn(s, "game/askBeforeQuit", g.askBeforeQuit);
    return g;
}

bool saveSettings(const QString& file, const GameSettings& g, std::string& error) {
    const QString folder = QFileInfo(file).path();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        error = "Cannot create the folder \"" + folder.toStdString() + "\"";
        return false;
    }
    QSettings s(file, QSettings::IniFormat);
    s.setValue(QStringLiteral("volume/master"), g.masterVolume);
    s.setValue(QStringLiteral("volume/music"), g.musicVolume);
    s.setValue(QStringLiteral("volume/effects"), g.effectsVolume);
    for (int a = 0; a < kKeyActions; ++a) {
        const ActionKeys& k = g.keys[static_cast<std::size_t>(a)];
        s.setValue(QString::fromLatin1(kKeyNames[a]), QStringLiteral("%1 %2 %3").arg(k[0]).arg(k[1]).arg(k[2]));
    }
    s.setValue(QStringLiteral("mouse/mode"), g.mouseFollows ? QStringLiteral("follow") : QStringLiteral("direction"));
    s.setValue(QStringLiteral("mouse/sensitivity"), g.mouseSensitivity);
    s.setValue(QStringLiteral("window/scale"), g.scale == 0 ? QVariant(QStringLiteral("fit")) : QVariant(g.scale));
    s.setValue(QStringLiteral("window/fullscreen"), g.fullscreen);
    s.setValue(QStringLiteral("window/smooth"), g.smooth);
    s.setValue(QStringLiteral("game/askBeforeQuit"), g.askBeforeQuit);
    // QSettings would otherwise write later, after the status has been asked; syncing now lets the
    // check below see a failed write.
    s.sync();
    if (s.status() != QSettings::NoError) {
        error = "Cannot write the settings to \"" + file.toStdString() + "\"";
        return false;
    }
    return true;
}

void applyKeys(const KeyBindings& keys, TDXInput& input) {
    // In KeyAction order, as the key table is. Empty slots are copied too, so a key the player
    // cleared does not stay assigned.
    const int states[kKeyActions] = {StateLeft, StateRight, StateButton1};
    for (int a = 0; a < kKeyActions; ++a)
        for (int k = 0; k < kKeysPerAction; ++k)
            input.Assigns[states[a]][k] = keys[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)];
}

}  // namespace tam

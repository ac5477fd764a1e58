/*
 * Builds the Settings box from a given set of values and reads the edited set back from its
 * widgets. The volumes, mouse, window and quit choices live in the widgets themselves, while the
 * keys live in the dialog's own copy, which the key buttons only display. A clicked key button
 * waits for the next key press, translates it to a virtual-key code and asks the dialog to assign
 * it; the dialog refuses or accepts, then updates the button and the message line. Nothing is
 * saved or applied here: the result is what settings() returns.
 */
#include "platform/qt/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tam {

KeyButton::KeyButton(SettingsDialog& box, int action, int slot)
    : box_(box), action_(action), slot_(slot) {
    // In a dialog, push buttons are auto-default, and Enter could then click a key button instead
    // of OK.
    setAutoDefault(false);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Press to change; Delete clears"));
    connect(this, &QPushButton::clicked, this, [this] {
        waiting_ = true;
        setText(QStringLiteral("Press a key..."));
        // Waiting depends on the focus: key presses must arrive here, and losing the focus is what
        // cancels the wait.
        setFocus(Qt::OtherFocusReason);
    });
}

void KeyButton::showKey(std::uint16_t virtualKey) {
    setText(virtualKey ? QString::fromStdString(keyName(virtualKey)) : QStringLiteral("-"));
}

bool KeyButton::event(QEvent* event) {
    // Waiting, Tab is a key like the others, not a move to the next field.
    if (waiting_ && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    // Neither Escape nor Enter reaches the box while waiting (no Cancel, no OK).
    if (waiting_ && event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which the branch
        // above then captures, instead of running a shortcut.
        event->accept();
        return true;
    }
    return QPushButton::event(event);
}

void KeyButton::keyPressEvent(QKeyEvent* event) {
    if (!waiting_) {
        // Delete and Backspace clear the slot only when the button is not waiting. While it waits,
        // they are handled like other keys and may be assigned if keyRefusal allows them.
        if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
            box_.assignKey(action_, slot_, 0);
            return;
        }
        QPushButton::keyPressEvent(event);
        return;
    }
    // Accepted even when ignored below, so that the press does not travel on to the dialog.
    event->accept();
    // A key still held down from before the click is not an answer; only a fresh press is.
    if (event->isAutoRepeat()) return;
    const std::uint16_t vk = virtualKeyOf({event->key(), event->nativeScanCode(), event->nativeVirtualKey()});
    if (vk == 0) return;  // a key without a code of its own: go on waiting
    // This puts the old key's name back in place of the prompt; assignKey then shows the new key,
    // or keeps the old one when it is refused.
    stopWaiting();
    box_.assignKey(action_, slot_, vk);
}

void KeyButton::focusOutEvent(QFocusEvent* event) {
    // Clicking elsewhere or switching windows abandons the change and leaves the key as it was.
    if (waiting_) stopWaiting();
    QPushButton::focusOutEvent(event);
}

void KeyButton::stopWaiting() {
    waiting_ = false;
    // The name comes from the dialog's current keys, not from a copy in the button, so it stays
    // right after other buttons or the defaults have changed them.
    showKey(box_.settings().keys[static_cast<std::size_t>(action_)][static_cast<std::size_t>(slot_)]);
}

SettingsDialog::SettingsDialog(const GameSettings& settings, QWidget* parent) : QDialog(parent), keys_(settings.keys) {
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);

    auto* sound = new QGroupBox(QStringLiteral("Volume"), this);
    auto* soundForm = new QFormLayout(sound);
    const char* const volumeNames[3] = {"&Master:", "M&usic:", "&Effects:"};
    const int volumeValues[3] = {settings.masterVolume, settings.musicVolume, settings.effectsVolume};
    for (int i = 0; i < 3; ++i) {
        volumes_[i] = new QSpinBox(sound);
        // The range must come before the value: a new spin box allows 0 to 99 and would cut a
        // volume of 100 to 99.
        volumes_[i]->setRange(0, 100);
        volumes_[i]->setSuffix(QStringLiteral(" %"));
        volumes_[i]->setValue(volumeValues[i]);
        soundForm->addRow(QString::fromLatin1(volumeNames[i]), volumes_[i]);
    }
    layout->addWidget(sound);

    auto* keys = new QGroupBox(QStringLiteral("Keys"), this);
    auto* grid = new QGridLayout(keys);
    for (int a = 0; a < kKeyActions; ++a) {
        grid->addWidget(new QLabel(QString::fromLatin1(actionName(a)) + QLatin1Char(':'), keys), a, 0);
        for (int k = 0; k < kKeysPerAction; ++k) {
            // Created without a parent; adding it to the grid gives it to the group box, which
            // then deletes it. The labels take column 0, so slot k sits in column k + 1.
            keyButtons_[a][k] = new KeyButton(*this, a, k);
            keyButtons_[a][k]->showKey(keys_[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)]);
            grid->addWidget(keyButtons_[a][k], a, k + 1);
        }
    }
    message_ = new QLabel(keys);
    message_->setWordWrap(true);
    // The message spans columns 0 to 2 of the row under the actions, leaving column 3 for the
    // Defaults button.
    grid->addWidget(message_, kKeyActions, 0, 1, kKeysPerAction);
    defaults_ = new QPushButton(QStringLiteral("&Defaults"), keys);
    defaults_->setAutoDefault(false);
    connect(defaults_, &QPushButton::clicked, this, [this] { restoreDefaultKeys(); });
    grid->addWidget(defaults_, kKeyActions, kKeysPerAction);
    layout->addWidget(keys);

    auto* mouse = new QGroupBox(QStringLiteral("Mouse"), this);
    auto* mouseForm = new QFormLayout(mouse);
    mouseMode_ = new QComboBox(mouse);
    mouseMode_->addItem(QStringLiteral("Steers as the keys do"));
    mouseMode_->addItem(QStringLiteral("Paddle follows the mouse"));
    mouseMode_->setCurrentIndex(settings.mouseFollows ? 1 : 0);
    mouseForm->addRow(QStringLiteral("M&ode:"), mouseMode_);
    sensitivity_ = new QSpinBox(mouse);
    sensitivity_->setRange(kMinSensitivity, kMaxSensitivity);
    sensitivity_->setSingleStep(5);
    sensitivity_->setSuffix(QStringLiteral(" %"));
    sensitivity_->setValue(settings.mouseSensitivity);
    // Set by hand because the mode was chosen before the connection below exists. A disabled box
    // keeps its number, so the sensitivity is still returned and survives a change of mode.
    sensitivity_->setEnabled(settings.mouseFollows);
    connect(mouseMode_, &QComboBox::currentIndexChanged, sensitivity_, [this](int i) { sensitivity_->setEnabled(i == 1); });
    mouseForm->addRow(QStringLiteral("Se&nsitivity:"), sensitivity_);
    layout->addWidget(mouse);

    auto* window = new QGroupBox(QStringLiteral("Window"), this);
    auto* windowForm = new QFormLayout(window);
    scale_ = new QComboBox(window);
    for (int s = 1; s <= 4; ++s) scale_->addItem(QStringLiteral("%1 (%2 x %3)").arg(s).arg(640 * s).arg(480 * s));
    scale_->addItem(QStringLiteral("Largest that fits"));
    // Entries 0 to 3 are scales 1 to 4 and entry 4 is the largest that fits: scale 3 selects entry
    // 2, scale 0 entry 4. settings() does the reverse, so a new entry must be added to both.
    scale_->setCurrentIndex(settings.scale == 0 ? 4 : std::clamp(settings.scale, 1, 4) - 1);
    windowForm->addRow(QStringLiteral("&Scale:"), scale_);
    fullscreen_ = new QCheckBox(QStringLiteral("&Full screen"), window);
    fullscreen_->setChecked(settings.fullscreen);
    windowForm->addRow(fullscreen_);
    smooth_ = new QCheckBox(QStringLiteral("Smoo&th motion"), window);
    smooth_->setChecked(settings.smooth);
    windowForm->addRow(smooth_);
    layout->addWidget(window);

    askBeforeQuit_ = new QCheckBox(QStringLiteral("&Ask before quitting a game"), this);
    askBeforeQuit_->setChecked(settings.askBeforeQuit);
    layout->addWidget(askBeforeQuit_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Accepting and rejecting only end the dialog with a result; the caller must look at it before
    // using settings().
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    volumes_[0]->setFocus(Qt::OtherFocusReason);
}

// Collects the values as they stand now, whether or not the box was accepted. KeyButton also calls
// it while the dialog is open, to learn its current key.
GameSettings SettingsDialog::settings() const {
    GameSettings g;
    g.masterVolume = volumes_[0]->value();
    g.musicVolume = volumes_[1]->value();
    g.effectsVolume = volumes_[2]->value();
    g.keys = keys_;
    g.mouseFollows = mouseMode_->currentIndex() == 1;
    g.mouseSensitivity = sensitivity_->value();
    g.scale = scale_->currentIndex() == 4 ? 0 : scale_->currentIndex() + 1;
    g.fullscreen = fullscreen_->isChecked();
    g.smooth = smooth_->isChecked();
    g.askBeforeQuit = askBeforeQuit_->isChecked();
    return g;
}

bool SettingsDialog::assignKey(int action, int slot, std::uint16_t virtualKey) {
    // Checked against the keys being edited, before anything is written, so a refused key leaves
    // the set unchanged.
    const std::string refusal = keyRefusal(keys_, action, slot, virtualKey);
    auto& key = keys_[static_cast<std::size_t>(action)][static_cast<std::size_t>(slot)];
    if (!refusal.empty()) {
        say(QString::fromStdString(refusal) + QStringLiteral(": not changed."));
        // Restores the button's text from the unchanged key.
        keyButtons_[action][slot]->showKey(key);
        return false;
    }
    key = virtualKey;
    keyButtons_[action][slot]->showKey(key);
    say(virtualKey ? QString::fromStdString(keyName(virtualKey) + " is now a key of " + actionName(action) + ".")
                   : QString::fromStdString(std::string("A key of ") + actionName(action) + " cleared."));
    return true;
}

void SettingsDialog::restoreDefaultKeys() {
    // The whole set is replaced at once, without asking keyRefusal: assigned one by one, a default
    // key could clash with one that another action still holds.
    keys_ = defaultKeyBindings();
    for (int a = 0; a < kKeyActions; ++a)
        for (int k = 0; k < kKeysPerAction; ++k)
            keyButtons_[a][k]->showKey(keys_[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)]);
    say(QStringLiteral("The keys are the defaults again."));
}

QString SettingsDialog::keyMessage() const { return message_->text(); }

void SettingsDialog::say(const QString& text) { message_->setText(text); }

bool askToQuit(QWidget* parent) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tamberlin"), QStringLiteral("Quit the game?"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Enter, Escape and closing the box all mean No, so a stray key does not end the game; only an
    // explicit Yes returns true.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace tam

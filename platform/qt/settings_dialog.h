// The Settings box: volumes, keys, mouse, window and quitting, all usable from the keyboard.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "platform/qt/settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace tam {

class SettingsDialog;

// A key of an action: pressed (Space, Enter or a click), it takes the next key pressed; Delete or
// Backspace while not waiting clears it.
class KeyButton : public QPushButton {
public:
    KeyButton(SettingsDialog& box, int action, int slot);
    bool waiting() const { return waiting_; }
    void showKey(std::uint16_t virtualKey);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void stopWaiting();

    SettingsDialog& box_;
    int action_, slot_;
    bool waiting_ = false;
};

class SettingsDialog : public QDialog {
public:
    explicit SettingsDialog(const GameSettings& settings, QWidget* parent = nullptr);
    GameSettings settings() const;

    // Gives the key to the action's slot unless it is taken; says which in the message line.
    bool assignKey(int action, int slot, std::uint16_t virtualKey);
    void restoreDefaultKeys();

    KeyButton* keyButton(int action, int slot) const { return keyButtons_[action][slot]; }
    QPushButton* defaultsButton() const { return defaults_; }
    QString keyMessage() const;
    QSpinBox* volume(int which) const { return volumes_[which]; }  // master, music, effects
    QComboBox* mouseMode() const { return mouseMode_; }
    QSpinBox* sensitivity() const { return sensitivity_; }
    QComboBox* scale() const { return scale_; }
    QCheckBox* fullscreen() const { return fullscreen_; }
    QCheckBox* smooth() const { return smooth_; }
    QCheckBox* askBeforeQuit() const { return askBeforeQuit_; }

private:
    void say(const QString& text);

    KeyBindings keys_;
    KeyButton* keyButtons_[kKeyActions][kKeysPerAction] = {};
    QPushButton* defaults_ = nullptr;
    QLabel* message_ = nullptr;
    QSpinBox* volumes_[3] = {};
    QComboBox* mouseMode_ = nullptr;
    QSpinBox* sensitivity_ = nullptr;
    QComboBox* scale_ = nullptr;
    QCheckBox* fullscreen_ = nullptr;
    QCheckBox* smooth_ = nullptr;
    QCheckBox* askBeforeQuit_ = nullptr;
};

// "Quit the game?" with Yes and No; true for Yes.
bool askToQuit(QWidget* parent);

}  // namespace tam

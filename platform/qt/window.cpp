#include "platform/qt/window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScreen>
#include <QStyleOption>
#include <QWindow>
#include <cmath>
#include <cstring>

#include "platform/qt/backing_store_output.h"
#include "platform/qt/keyboard.h"
#include "platform/qt/wayland/client.h"
#include "platform/qt/wayland/pointer_lock.h"
#include "platform/qt/window_fit.h"
#include "shell/ansi.h"

namespace tam {

namespace {

constexpr std::uint16_t kVkEscape = 0x1B;
constexpr std::uint16_t kVkF4 = 0x73;
constexpr std::uint16_t kVkF11 = 0x7A;

void centreOnScreen(QWidget& widget) {
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = widget.size();
    widget.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

// Some styles (Fusion among them) mark a menu bar item only while its menu is down; the bar
// holding the keyboard (after Alt, or Escape out of a menu) must show it too.
class MenuBarStyle : public QProxyStyle {
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && widget && widget->hasFocus() && (item->state & State_Selected)) {
            QStyleOptionMenuItem held(*item);
            held.state |= State_Sunken;
            QProxyStyle::drawControl(element, &held, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

}  // namespace

QPixmap windowIconPixmap() {
    // Three rows of bricks, a ball and a paddle, in the colours of the 16-colour palette.
    QImage icon(32, 32, QImage::Format_Indexed8);
    const QRgb colours[16] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                              0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                              0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
    icon.setColorCount(16);
    for (int i = 0; i < 16; ++i) icon.setColor(i, colours[i]);
    icon.fill(0);
    const auto box = [&](int x, int y, int w, int h, int c) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) icon.setPixel(i, j, static_cast<uint>(c));
    };
    const int rowColours[3][2] = {{9, 1}, {11, 3}, {10, 2}};  // face, shadow
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            const int x = 2 + col * 10, y = 2 + row * 6;
            box(x, y, 9, 5, rowColours[row][1]);
            box(x, y, 8, 4, rowColours[row][0]);
            box(x, y, 8, 1, 15);
        }
    box(15, 22, 3, 3, 15);  // the ball
    box(16, 21, 1, 5, 15);
    box(14, 23, 5, 1, 15);
    box(8, 28, 16, 3, 8);  // the paddle
    box(8, 28, 16, 1, 7);
    box(8, 28, 2, 3, 12);
    box(22, 28, 2, 3, 12);
    return QPixmap::fromImage(icon);
}

GameWindow::GameWindow() {
    setWindowTitle(QString::fromLatin1(kCaption));
    // A single fixed border with the system menu and a minimize box, no maximize box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowIcon(QIcon(windowIconPixmap()));
    setFocusPolicy(Qt::StrongFocus);
}

void GameWindow::keyPressEvent(QKeyEvent* event) {
    if (onKeyPress)
        onKeyPress(event);
    else
        QMainWindow::keyPressEvent(event);
}

void GameWindow::keyReleaseEvent(QKeyEvent* event) {
    if (onKeyRelease)
        onKeyRelease(event);
    else
        QMainWindow::keyReleaseEvent(event);
}

void GameWindow::closeEvent(QCloseEvent* event) {
    if (onClose) onClose();
    event->accept();  // the close action stays as it is: the window goes
}

void GameWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && onDeactivate) onDeactivate();
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && onActivationChange) onActivationChange();
    if (event->type() == QEvent::WindowStateChange && onStateChange) onStateChange();
}

void GameWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (onResize) onResize();
}

// The host's watch on the menu and the menu bar.
class QtWindowHost::EventFilter : public QObject {
public:
    explicit EventFilter(QtWindowHost* host) : host_(host) {}
    void detach() { host_ = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return host_ && host_->filterEvent(watched, event);
    }

private:
    QtWindowHost* host_;
};

// Around every modal box: no tick runs while it is open, and keys released meanwhile went to it.
class QtWindowHost::ModalScope {
public:
    explicit ModalScope(QtWindowHost& host) : host_(host) {
        ++host_.modalDepth_;
        host_.stopTicks();
        host_.input_.clearKeys();
        // A box opened from the menu bar's hold ends it, as a menu command does.
        host_.releaseMenuBar();
        host_.updatePointer();
    }
    ~ModalScope() {
        --host_.modalDepth_;
        host_.input_.clearKeys();
        host_.input_.forgetMotion();  // the pointer went to the box meanwhile
        // The box had the keyboard: the window takes it back, also where no window manager
        // gives it (the box was not left for another program: the application is still active).
        if (host_.modalDepth_ == 0 && host_.window_->isVisible() &&
            QGuiApplication::applicationState() == Qt::ApplicationActive)
            host_.window_->activateWindow();
        host_.updatePointer();
        host_.updateDriver();
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    QtWindowHost& host_;
};

QtWindowHost::QtWindowHost(QtPresenter& presenter, WindowOptions options)
    : presenter_(presenter),
      options_(options),
      menuBarStyle_(std::make_unique<MenuBarStyle>()),
      filter_(std::make_unique<EventFilter>(this)),
      window_(std::make_unique<GameWindow>()),
      input_(window_.get()) {
    window_->setCentralWidget(presenter_.clientWidget());
    presenter_.clock().setOnTick([this] { tick(); });
    QApplication::setWindowIcon(window_->windowIcon());  // the boxes carry it too

    // Made here, once: asked for again in every tick, the main window would look it up in its layout.
    bar_ = window_->menuBar();
    bar_->setStyle(menuBarStyle_.get());
    bar_->installEventFilter(filter_.get());
    menu_ = bar_->addMenu(fromAnsi(kMenuCaption));
    menu_->installEventFilter(filter_.get());
    for (const MenuEntry& entry : kMenuEntries) {
        if (std::strcmp(entry.caption, "-") == 0) {
            menu_->addSeparator();
            continue;
        }
        // The bracketed key names are part of the caption; the items have no shortcuts.
        QAction* action = menu_->addAction(fromAnsi(entry.caption));
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        if (entry.checkable) checkable_[entry.id] = action;
        const char* name = entry.name;
        QObject::connect(action, &QAction::triggered, window_.get(),
                         [this, name, action] { menuCommand(name, action); });
    }
    barHeights_ = std::make_unique<MenuBarHeights>(*bar_);
    QObject::connect(menu_, &QMenu::aboutToShow, window_.get(), [this] {
        menuOpen_ = true;
        stopTicks();
        input_.clearKeys();
        updatePointer();
    });
    QObject::connect(menu_, &QMenu::aboutToHide, window_.get(), [this] {
        menuOpen_ = false;
        input_.forgetMotion();
        updatePointer();
        updateDriver();
    });

    window_->onKeyPress = [this](QKeyEvent* e) { keyPress(e); };
    window_->onKeyRelease = [this](QKeyEvent* e) { keyRelease(e); };
    window_->onClose = [this] { formClose(); };
    window_->onDeactivate = [this] { input_.clearKeys(); };
    window_->onActivationChange = [this] { updatePointer(); };
    window_->onResize = [this] { fitMenuFont(); };
    window_->onStateChange = [this] {
        // A window manager that takes full screen away (its own key, say) gets the window back as
        // it was.
        if (fullScreen_ && !window_->isFullScreen() && !window_->isMinimized()) setFullScreen(false);
        updatePointer();
    };
    // Steering by mouse: in play, while the game is in front and the pointer is hidden.
    input_.setCaptureRule([this] {
        return cursorHidden_ && form_ && !form_->closed() && form_->S.GameMode == gmJuego && !form_->S.Paused &&
               gameInFront();
    });

    input_.setRelativeMotion(wayland::PointerLock::open());
    input_.setFieldScale([this] { return frameRect(presenter_.clientWidget()->size()).width() / kClientWidth; });

    supervisor_.setInterval(50);
    QObject::connect(&supervisor_, &QTimer::timeout, window_.get(), [this] { updateDriver(); });

    applicationActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window_.get(),
                     [this](Qt::ApplicationState state) { applicationStateChanged(state); });
}

QtWindowHost::~QtWindowHost() {
    presenter_.clock().stop();
    presenter_.clock().setOnTick(nullptr);
    supervisor_.stop();
    window_->onKeyPress = nullptr;
    window_->onKeyRelease = nullptr;
    window_->onClose = nullptr;
    window_->onDeactivate = nullptr;
    window_->onActivationChange = nullptr;
    window_->onStateChange = nullptr;
    window_->onResize = nullptr;
    filter_->detach();
    input_.watchPointer(nullptr);
    input_.setCaptureRule(nullptr);
    form_ = nullptr;
    // The window goes first, while the members its signals reach are still here, and tells us nothing.
    QObject::disconnect(qApp, nullptr, window_.get(), nullptr);
    QObject::disconnect(menu_, nullptr, window_.get(), nullptr);
    window_.reset();
}

void QtWindowHost::attach(TfrmDirectx& form) {
    form_ = &form;
    if (focusListener_) focusListener_(applicationActive_);
    supervisor_.start();
}

void QtWindowHost::show() {
    window_->ensurePolished();
    // The client area takes any size from the field's up and shows the field as full screen does.
    presenter_.setFullScreen(true);
    presenter_.clientWidget()->setMinimumSize(kClientWidth, kClientHeight);
    openingScale_ = fittingScale(options_.scale);
    sizeToScale(openingScale_);
    centreOnScreen(*window_);
    // Made in full screen, the window maps so at once; F11 then brings the centred one.
    if (options_.fullscreen) setFullScreen(true);
    window_->show();
    input_.watchPointer(presenter_.clientWidget());
    updatePointer();
}

void QtWindowHost::setFullScreen(bool on) {
    if (on == fullScreen_) return;
    fullScreen_ = on;
    input_.forgetMotion();
    if (on) {
        releaseMenuBar();
        normalGeometry_ = window_->geometry();
        bar_->hide();
        presenter_.setFullScreen(true);
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        // Without a window manager nobody else gives the window the screen. First: setting a
        // geometry takes the full-screen state away. A Wayland compositor sizes a full-screen
        // window itself, and a geometry there keeps it a window.
        const QScreen* screen = window_->screen();
        if (screen && !wayland::running()) window_->setGeometry(screen->geometry());
        window_->setWindowState(window_->windowState() | Qt::WindowFullScreen);
    } else {
        window_->setWindowState(window_->windowState() & ~Qt::WindowFullScreen);
        bar_->show();
        presenter_.clientWidget()->setMinimumSize(kClientWidth, kClientHeight);
        window_->setGeometry(normalGeometry_);
        fitMenuFont();
    }
    if (window_->isVisible()) input_.watchPointer(presenter_.clientWidget());
}

int QtWindowHost::fittingScale(int wanted) const {
    const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (!screen) return std::clamp(wanted, 1, kMostScale);
    const QWindow* handle = window_->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    return largestFittingScale(wanted == 0 ? kMostScale : wanted, screen->availableGeometry().size(), frame,
                               *barHeights_);
}

void QtWindowHost::sizeToScale(int scale) {
    menuScale_ = 0;  // the font is set anew
    const QSize size(kClientWidth * scale, kClientHeight * scale + (*barHeights_)(scale));
    window_->resize(size);
    fitMenuFont();
}

void QtWindowHost::fitMenuFont() {
    if (fullScreen_) return;
    // From the window's size, not the client's: the bar's own height then cannot undo the choice.
    const int scale = largestFittingScale(kMostScale, window_->size(), QMargins(), *barHeights_);
    if (scale == menuScale_) return;
    menuScale_ = scale;
    const QFont font = scaledFont(QApplication::font(bar_), scale);
    bar_->setFont(font);
    menu_->setFont(scaledFont(QApplication::font(menu_), scale));
}

void QtWindowHost::setScale(int scale) {
    options_.scale = scale;
    if (!window_->isVisible()) return;
    const int fits = fittingScale(scale);
    if (fullScreen_) {
        normalGeometry_.setSize(QSize(kClientWidth * fits, kClientHeight * fits + (*barHeights_)(fits)));
        return;
    }
    sizeToScale(fits);
    centreOnScreen(*window_);
}

void QtWindowHost::addSettingsEntry(std::function<void()> open) {
    QAction* action = menu_->addAction(QStringLiteral("Se&ttings..."));
    action->setObjectName(QStringLiteral("optSettings"));
    QObject::connect(action, &QAction::triggered, window_.get(), [this, open = std::move(open)] {
        if (form_ && !form_->closed()) runModal(open);
    });
}

void QtWindowHost::runModal(const std::function<void()>& box) {
    ModalScope scope(*this);
    box();
}

bool QtWindowHost::quitConfirmed() {
    if (!quitGuard_ || !form_ || form_->S.GameMode != gmJuego) return true;
    bool quit = false;
    runModal([&] { quit = quitGuard_(); });
    return quit;
}

bool QtWindowHost::gameInFront() const {
    return modalDepth_ == 0 && !menuOpen_ && !bar_->hasFocus() && input_.foreground() &&
           !QApplication::activePopupWidget() && !QApplication::activeModalWidget();
}

void QtWindowHost::updatePointer() {
    QWidget* client = presenter_.clientWidget();
    if (!client) return;
    // Given back whenever a menu, a box or another program is in front.
    if (cursorHidden_ && gameInFront()) {
        presenter_.hideCursor();
    } else {
        client->unsetCursor();
        input_.letGo();
    }
}

void QtWindowHost::releaseMenuBar() {
    if (window_->focusWidget() == bar_) window_->setFocus(Qt::MenuBarFocusReason);
}

bool QtWindowHost::filterEvent(QObject* watched, QEvent* event) {
    const bool escape =
        event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    if (watched == menu_ && escape && !redispatching_) {
        // Qt closes the menu and leaves the bar holding the keyboard; one Escape is enough to go
        // back to the game.
        redispatching_ = true;
        QCoreApplication::sendEvent(menu_, event);
        redispatching_ = false;
        releaseMenuBar();
        return true;
    }
    if (watched != bar_) return false;
    if (event->type() == QEvent::KeyPress && bar_->hasFocus() && !bar_->activeAction() &&
        !QApplication::activePopupWidget()) {
        // The bar holds the keyboard without showing it: the key is the game's.
        releaseMenuBar();
        QCoreApplication::sendEvent(window_.get(), event);
        event->accept();
        return true;
    }
    // The bar holding the keyboard is a menu in front.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) updatePointer();
    return false;
}

bool QtWindowHost::ticksAllowed() const {
    // The menu bar holding the keyboard (after Alt, or Escape out of the menu) is the menu loop too.
    return form_ && !form_->closed() && form_->DXTimer.Enabled() && modalDepth_ == 0 && !menuOpen_ &&
           !bar_->hasFocus() && !QApplication::activePopupWidget() &&
           !QApplication::activeModalWidget();
}

void QtWindowHost::stopTicks() {
    presenter_.clock().stop();
    // It is the one to notice when ticks may go on; while they go, each tick looks for itself.
    if (form_ && !supervisor_.isActive()) supervisor_.start();
}

void QtWindowHost::updateDriver() {
    if (!ticksAllowed()) {
        stopTicks();
    } else if (!presenter_.clock().active() && !inTick_) {
        presenter_.clock().runNow();
        supervisor_.stop();
    }
}

void QtWindowHost::tick() {
    // The supervisor starts it again once the menu or the box has gone.
    if (!ticksAllowed()) {
        stopTicks();
        return;
    }
    // Smooth motion in play: a period of the screen before the engine's next step shows a frame
    // drawn from the last two steps, without a call into the game, so that what the game reads
    // and does is the same with it or without.
    const std::optional<std::uint32_t> step = form_->nextStepTick();
    const bool smooth = options_.smooth && step;
    if (smooth && presenter_.keptSteps() > 0 && tickDueNs(monotonicNs(), *step) > monotonicNs()) {
        presenter_.showBetween(monotonicNs());
        presenter_.clock().beforeStep(*step);
        return;
    }
    presenter_.holdSteps(smooth);
    const std::uint64_t presented = presenter_.presents();
    inTick_ = true;
    form_->idle();
    inTick_ = false;
    if (!ticksAllowed()) {
        stopTicks();
        return;
    }
    const std::optional<std::uint32_t> next = form_->nextStepTick();
    if (presenter_.presents() == presented)
        presenter_.clock().afterIdle(form_->DXTimer.Interval);
    else if (smooth && next && presenter_.keptSteps() > 0)
        presenter_.clock().beforeStep(*next);
    else {
        // The last step of play (a pause, the end of the game) is shown as it is.
        if (presenter_.keptSteps() > 0 && !next) presenter_.showLastStep();
        presenter_.clock().afterFrame(next);
    }
}

void QtWindowHost::keyPress(QKeyEvent* event) {
    event->accept();
    const std::uint16_t vk = virtualKeyOf({event->key(), event->nativeScanCode(), event->nativeVirtualKey()});
    input_.keyPressed(vk, event->nativeScanCode());
    if (!form_ || form_->closed() || vk == 0) return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    TShiftState shift;
    shift.shift = mods.testFlag(Qt::ShiftModifier);
    shift.alt = mods.testFlag(Qt::AltModifier);
    shift.ctrl = mods.testFlag(Qt::ControlModifier);
    // An addition of this host, not a key of the game's: a held F11 does not flicker.
    if (vk == kVkF11 && !event->isAutoRepeat()) setFullScreen(!fullScreen_);
    if (vk == kVkEscape && !quitConfirmed()) return;
    form_->handle([&] { form_->FormKeyDown(vk, shift); });
    // Without a window manager nobody else turns Alt+F4 into a close request.
    if (shift.alt && vk == kVkF4 && !form_->closed()) close();
    updateDriver();
}

void QtWindowHost::keyRelease(QKeyEvent* event) {
    event->accept();
    if (event->isAutoRepeat()) return;  // a held key stays held between its repeats
    const std::uint16_t vk = virtualKeyOf({event->key(), event->nativeScanCode(), event->nativeVirtualKey()});
    input_.keyReleased(vk, event->nativeScanCode());
}

void QtWindowHost::formClose() {
    if (form_) form_->handle([this] { form_->FormClose(); });
    updateDriver();
}

void QtWindowHost::applicationStateChanged(Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    if (active == applicationActive_) return;
    applicationActive_ = active;
    if (focusListener_) focusListener_(active);
    if (!active) {
        input_.clearKeys();
        if (form_ && !form_->closed()) form_->handle([this] { form_->MiExit(); });
        updateDriver();
    }
    updatePointer();
}

void QtWindowHost::menuCommand(const char* name, QAction* action) {
    if (!form_ || form_->closed()) return;
    const MenuEntry* entry = menuEntryNamed(name);
    if (!entry) return;
    // The handler sets the mark; undo the toggle Qt made on the click.
    if (entry->checkable) action->setChecked(!action->isChecked());
    TfrmDirectx& f = *form_;
    if (std::strcmp(entry->name, "Salir1") == 0 && !quitConfirmed()) return;
    f.handle([&] { (f.*entry->handler)(); });
    updateDriver();
}

void QtWindowHost::close() { window_->close(); }

void QtWindowHost::setMenuChecked(MenuId item, bool checked) {
    const auto it = checkable_.find(item);
    if (it != checkable_.end()) it->second->setChecked(checked);
}

void QtWindowHost::hideCursor() {
    cursorHidden_ = true;
    updatePointer();
}

void QtWindowHost::messageBox(const std::string& title, const std::string& text) {
    ModalScope scope(*this);
    QMessageBox box(QMessageBox::NoIcon, fromAnsi(title), fromAnsi(text), QMessageBox::Ok, window_.get());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtWindowHost::errorBox(const std::string& title, const std::string& text) {
    ModalScope scope(*this);
    QMessageBox box(QMessageBox::Critical, fromAnsi(title), QString::fromStdString(text), QMessageBox::Ok, window_.get());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtWindowHost::inputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
    ModalScope scope(*this);
    QInputDialog dialog(window_.get());
    dialog.setWindowTitle(fromAnsi(caption));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(fromAnsi(prompt));
    dialog.setTextValue(fromAnsi(text));
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        edit->setMaxLength(255);
        edit->selectAll();
    }
    dialog.adjustSize();
    // Wide enough for the whole caption in the title bar (the place names itself there).
    const QRect screenArea = (dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen())->availableGeometry();
    dialog.resize(std::max(dialog.width(), std::min(titleBarWidth(dialog.windowTitle()), screenArea.width())),
                  dialog.height());
    // The whole box, frame included, is centred; the native window tells its frame when the
    // platform knows it before showing (else the frame is taken as nothing).
    dialog.winId();
    const QMargins frame = dialog.windowHandle() ? dialog.windowHandle()->frameMargins() : QMargins();
    if (const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize outer = dialog.size().grownBy(frame);
        dialog.move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    }
    if (dialog.exec() != QDialog::Accepted) return false;
    // A typed character the code page cannot hold is kept as "?".
    text = utf8ToAnsi(dialog.textValue().toStdString());
    return true;
}

std::string QtWindowHost::shortDate(double date) const {
    // Beyond what a calendar can show (and what a day count converts to without overflow).
    if (!std::isfinite(date) || std::abs(date) > 1e9) return {};
    // The whole part is the day, before 1899-12-30 too (-1.5 is noon of 1899-12-29).
    const auto days = static_cast<qint64>(std::trunc(date));
    // The screens ask every frame for the same few days: the locale is asked once for each.
    for (const DateText& known : dates_)
        if (known.days == days && !known.text.empty()) return known.text;
    const QDate day = QDate(1899, 12, 30).addDays(days);
    std::string text = utf8ToAnsi(QLocale::system().toString(day, QLocale::ShortFormat).toStdString());
    dates_[nextDate_] = {days, text};
    nextDate_ = (nextDate_ + 1) % dates_.size();
    return text;
}

}  // namespace tam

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
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstring>

#include "platform/qt/keyboard.h"
#include "shell/ansi.h"

namespace tam {

namespace {

constexpr std::uint16_t kVkF4 = 0x73;

void centreOnScreen(QWidget& widget) {
    const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize size = widget.size();
    widget.move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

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
}

// Around every modal box: no tick runs while it is open, and keys released meanwhile went to it.
class QtWindowHost::ModalScope {
public:
    explicit ModalScope(QtWindowHost& host) : host_(host) {
        ++host_.modalDepth_;
        host_.ticker_.stop();
        host_.input_.clearKeys();
    }
    ~ModalScope() {
        --host_.modalDepth_;
        host_.input_.clearKeys();
        host_.updateDriver();
    }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    QtWindowHost& host_;
};

QtWindowHost::QtWindowHost(QtPresenter& presenter)
    : presenter_(presenter), window_(std::make_unique<GameWindow>()), input_(window_.get()) {
    window_->setCentralWidget(presenter_.clientWidget());
    QApplication::setWindowIcon(window_->windowIcon());  // the boxes carry it too

    menu_ = window_->menuBar()->addMenu(fromAnsi(kMenuCaption));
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
        if (std::strcmp(entry.name, "optPausa") == 0) checkable_[MenuId::optPausa] = action;
        if (std::strcmp(entry.name, "optSonido") == 0) checkable_[MenuId::optSonido] = action;
        if (std::strcmp(entry.name, "optFPS") == 0) checkable_[MenuId::optFPS] = action;
        const char* name = entry.name;
        QObject::connect(action, &QAction::triggered, window_.get(),
                         [this, name, action] { menuCommand(name, action); });
    }
    QObject::connect(menu_, &QMenu::aboutToShow, window_.get(), [this] {
        menuOpen_ = true;
        ticker_.stop();
        input_.clearKeys();
    });
    QObject::connect(menu_, &QMenu::aboutToHide, window_.get(), [this] {
        menuOpen_ = false;
        updateDriver();
    });

    window_->onKeyPress = [this](QKeyEvent* e) { keyPress(e); };
    window_->onKeyRelease = [this](QKeyEvent* e) { keyRelease(e); };
    window_->onClose = [this] { formClose(); };
    window_->onDeactivate = [this] { input_.clearKeys(); };

    ticker_.setInterval(0);
    QObject::connect(&ticker_, &QTimer::timeout, window_.get(), [this] { tick(); });
    supervisor_.setInterval(50);
    QObject::connect(&supervisor_, &QTimer::timeout, window_.get(), [this] { updateDriver(); });

    applicationActive_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, window_.get(),
                     [this](Qt::ApplicationState state) { applicationStateChanged(state); });
}

QtWindowHost::~QtWindowHost() {
    ticker_.stop();
    supervisor_.stop();
    window_->onKeyPress = nullptr;
    window_->onKeyRelease = nullptr;
    window_->onClose = nullptr;
    window_->onDeactivate = nullptr;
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
    if (QLayout* layout = window_->layout()) layout->activate();
    // The client area is the fixed 640 x 480 view; the whole is that plus the menu bar.
    window_->setFixedSize(window_->sizeHint());
    centreOnScreen(*window_);
    window_->show();
}

bool QtWindowHost::ticksAllowed() const {
    // The menu bar holding the keyboard (after Alt, or Escape out of the menu) is the menu loop too.
    return form_ && !form_->closed() && form_->DXTimer.Enabled() && modalDepth_ == 0 && !menuOpen_ &&
           !window_->menuBar()->hasFocus() && !QApplication::activePopupWidget() &&
           !QApplication::activeModalWidget();
}

void QtWindowHost::updateDriver() {
    if (ticksAllowed()) {
        if (!ticker_.isActive()) ticker_.start();
    } else if (ticker_.isActive()) {
        ticker_.stop();
    }
}

void QtWindowHost::tick() {
    if (!ticksAllowed()) {
        // The supervisor starts it again once the menu or the box has gone.
        ticker_.stop();
        return;
    }
    form_->idle();
    updateDriver();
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
}

void QtWindowHost::menuCommand(const char* name, QAction* action) {
    if (!form_ || form_->closed()) return;
    const std::string item = name;
    // The handler sets the mark; undo the toggle Qt made on the click.
    if (item == "optPausa") action->setChecked(form_->optPausa.Checked());
    if (item == "optSonido") action->setChecked(form_->optSonido.Checked());
    if (item == "optFPS") action->setChecked(form_->optFPS.Checked());
    TfrmDirectx& f = *form_;
    if (item == "optJuegoNuevo")
        f.handle([&] { f.optJuegoNuevoClick(); });
    else if (item == "mnuAcerca")
        f.handle([&] { f.mnuAcercaClick(); });
    else if (item == "optPausa")
        f.handle([&] { f.optPausaClick(); });
    else if (item == "optSonido")
        f.handle([&] { f.optSonidoClick(); });
    else if (item == "optFPS")
        f.handle([&] { f.optFPSClick(); });
    else if (item == "Salir1")
        f.handle([&] { f.Salir1Click(); });
    updateDriver();
}

void QtWindowHost::close() { window_->close(); }

void QtWindowHost::setMenuChecked(MenuId item, bool checked) {
    const auto it = checkable_.find(item);
    if (it != checkable_.end()) it->second->setChecked(checked);
}

void QtWindowHost::hideCursor() { presenter_.hideCursor(); }

void QtWindowHost::messageBox(const std::string& title, const std::string& text) {
    ModalScope scope(*this);
    QMessageBox box(QMessageBox::NoIcon, fromAnsi(title), fromAnsi(text), QMessageBox::Ok, window_.get());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtWindowHost::errorBox(const std::string& title, const std::string& text) {
    ModalScope scope(*this);
    QMessageBox box(QMessageBox::Critical, fromAnsi(title), fromAnsi(text), QMessageBox::Ok, window_.get());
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
    const QDate day = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::trunc(date)));
    return utf8ToAnsi(QLocale::system().toString(day, QLocale::ShortFormat).toStdString());
}

}  // namespace tam

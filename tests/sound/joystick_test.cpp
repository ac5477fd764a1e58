// Gamepads and joysticks through SDL, driven by SDL's virtual joysticks: a gamepad SDL maps itself,
// a joystick nothing maps, and a pad with its d-pad on a hat mapped by a mapping file or by
// SDL_GAMECONTROLLERCONFIG.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sdl/sdl_joystick.h"
#include "platform/sdl/sdl_sound.h"
#include "shell/input.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

// A virtual device, plugged in when made and unplugged when dropped.
class VirtualDevice {
public:
    // Only the gamepad kind is given SDL's game controller type. The other two are of unknown
    // type, so they stay plain joysticks unless a mapping line names their GUID.
    enum class Kind { gamepad, joystick, hatPad };
    // Needs SDL's joystick subsystem running. If attaching or opening fails, the handle stays null
    // and plugged() is false, which is why the tests assert plugged() before they set any button.
    explicit VirtualDevice(Kind kind, Uint16 product = 1) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.vendor_id = 0x7A3B;
        d.product_id = product;
        switch (kind) {
        case Kind::gamepad:  // SDL maps it: its buttons and axes are numbered as SDL's gamepad ones
            d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            // Room for all of SDL's gamepad axes and buttons, so that the tests can use the
            // SDL_CONTROLLER_ constants directly as indexes.
            d.naxes = SDL_CONTROLLER_AXIS_MAX;
            d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            d.name = "Test Gamepad";
            break;
        case Kind::joystick:
            d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
            d.naxes = 2;
            // Thirty-two buttons, so that index 31, the top bit of a 32-bit button mask, can be
            // pressed.
            d.nbuttons = 32;
            d.name = "Test Joystick";
            break;
        case Kind::hatPad:
            d.type = SDL_JOYSTICK_TYPE_UNKNOWN;
            d.naxes = 2;
            // Enough for the buttons the mapping lines name: b7 for Start and b0 or b3 for A.
            d.nbuttons = 10;
            d.nhats = 1;
            d.name = "Test Hat Pad";
            break;
        }
        const int index = SDL_JoystickAttachVirtualEx(&d);
        if (index < 0) return;
        // The device index shifts as others come and go, while the instance ID stays with this
        // device, so the ID is what unplug() searches by.
        id_ = SDL_JoystickGetDeviceInstanceID(index);
        // Thirty-two hex digits and the terminating zero.
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        guid_ = guid;
        // This handle is the test's own. SDL needs an open joystick to set virtual buttons, axes
        // and hats on.
        handle_ = SDL_JoystickOpen(index);
    }
    ~VirtualDevice() { unplug(); }
    // A copy would close the same handle and detach the same device a second time.
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    bool plugged() const { return handle_ != nullptr; }
    const std::string& guid() const { return guid_; }
    // SDL takes up a virtual value at its next joystick update, so a change shows only in a read()
    // made after it.
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(handle_, b, down ? SDL_PRESSED : SDL_RELEASED); }
    // The value is narrowed to 16 bits, so callers keep it within -32768 to 32767.
    void axis(int a, int value) { SDL_JoystickSetVirtualAxis(handle_, a, static_cast<Sint16>(value)); }
    void hat(Uint8 value) { SDL_JoystickSetVirtualHat(handle_, 0, value); }
    // Does nothing the second time, so a test may unplug early and leave the rest to the
    // destructor. The current index is looked up by instance ID: with two devices at 0 and 1,
    // detaching the first moves the second to 0.
    void unplug() {
        if (!handle_) return;
        SDL_JoystickClose(handle_);
        handle_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
    }

private:
    SDL_JoystickID id_ = -1;
    std::string guid_;
    SDL_Joystick* handle_ = nullptr;
};

using Kind = VirtualDevice::Kind;

class SdlJoystickTest : public ::testing::Test {
protected:
    std::optional<SdlJoystick> joystick;
    // True once SetUp holds the subsystem. GoogleTest runs TearDown after a skipped SetUp too, and
    // this keeps it from releasing what was not acquired.
    bool ownInit = false;

    void SetUp() override {
        // Held for the whole test, so that devices can be made before the reader is.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) GTEST_SKIP() << "no joystick subsystem: " << SDL_GetError();
        ownInit = true;
        // With joystick events off, SDL does not update the devices from its event loop, so what
        // the tests see comes from the reader's own updates.
        SDL_JoystickEventState(SDL_IGNORE);
        // A real device would be counted beside the virtual ones and could steer, which would
        // upset the exact counts and states expected below.
        if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a real joystick is plugged in here";
    }
    void TearDown() override {
        // The reader goes first, while the subsystem it uses is still held.
        joystick.reset();
        if (ownInit) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Making a second reader destroys the first, so the reference returned is good only until the
    // next call or TearDown.
    SdlJoystick& reader(const std::string& mappingFile = {}) { return joystick.emplace(mappingFile); }
};

// Reads until a device is found; how many reads it took, or 0 when none was.
int readsUntilFound(SdlJoystick& joystick, JoystickRead& found) {
    // The reader looks for new devices only now and then. Two full intervals let a caller tell a
    // late find from none at all; callers assert at least 1, so the 0 for "none" fails them.
    for (int n = 1; n <= 2 * SdlJoystick::kLookEvery; ++n) {
        found = joystick.read();
        if (found.present) return n;
    }
    return 0;
}

// Passes a read through the game's own input code. The TDXInput is new for each call, so no state
// carries over from an earlier read.
TDXInputStates gameStatesOf(const JoystickRead& r) {
    FakeInput devices;
    devices.joystick = r;
    TDXInput input;
    input.UpdateInput(devices);
    return input.States;
}

// An empty list gives an empty set, which the cases use for "the game sees nothing".
TDXInputStates statesOf(std::initializer_list<int> states) {
    TDXInputStates set;
    for (int s : states) set.set(static_cast<std::size_t>(s));
    return set;
}

TEST_F(SdlJoystickTest, AbsentUntilPluggedInAndAgainAfterItIsUnplugged) {
    SdlJoystick& j = reader();
    // Read before the pad exists, so the pad has to be found by a later look and not by the
    // reader's first one.
    EXPECT_FALSE(j.read().present);
    auto pad = std::make_unique<VirtualDevice>(Kind::gamepad);
    ASSERT_TRUE(pad->plugged()) << SDL_GetError();
    JoystickRead centred;
    const int reads = readsUntilFound(j, centred);
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, SdlJoystick::kLookEvery) << "found within half a second of frames";
    EXPECT_EQ(j.gamepadCount(), 1u);
    EXPECT_EQ(centred.x, 0);
    EXPECT_EQ(centred.y, 0);
    EXPECT_EQ(centred.buttons, 0u);
    // Destroying the device detaches it, and the very next read has to notice, with no waiting for
    // the next look.
    pad.reset();
    EXPECT_FALSE(j.read().present) << "an open device is updated, and so missed, at once";
    EXPECT_EQ(j.deviceCount(), 0u);
    pad = std::make_unique<VirtualDevice>(Kind::gamepad);
    JoystickRead again;
    EXPECT_GE(readsUntilFound(j, again), 1) << "a device plugged in again is found again";
}

// Does without the fixture: only the joystick subsystem is started beforehand, and the device is
// already there when the reader is made.
TEST(SdlJoystickAtStart, APluggedJoystickIsReadAtTheFirstRead) {
    if (SDL_Init(SDL_INIT_JOYSTICK) != 0) GTEST_SKIP() << SDL_GetError();
    if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a real joystick is plugged in here";
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 32, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    {
        // The inner scope ends the reader before its device is detached and the subsystem
        // released.
        SdlJoystick joystick;
        EXPECT_TRUE(joystick.read().present);
    }
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// A device nothing maps keeps the raw rules: its X and Y axes as they are (the game's 50 % dead
// zone applies) and buttons 1 to 32.
TEST_F(SdlJoystickTest, AnUnmappedJoystickKeepsRawAxesAndButtonsOneToThirtyTwo) {
    SdlJoystick& j = reader();
    VirtualDevice stick(Kind::joystick);
    ASSERT_TRUE(stick.plugged()) << SDL_GetError();
    JoystickRead found;
    ASSERT_GE(readsUntilFound(j, found), 1);
    EXPECT_EQ(j.gamepadCount(), 0u);
    stick.axis(0, -32768);
    stick.axis(1, 32767);
    stick.button(0, true);
    stick.button(31, true);
    const JoystickRead r = j.read();
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.x, -32768);
    EXPECT_EQ(r.y, 32767);
    // Button index n is bit n, so buttons 0 and 31 give 0x80000001. The game numbers them from
    // one, as StateButton1 and StateButton32.
    EXPECT_EQ(r.buttons, 1u | (1u << 31));
    EXPECT_EQ(gameStatesOf(r), statesOf({StateLeft, StateDown, StateButton1, StateButton32}));

    stick.axis(0, 16000);  // under the game's own dead zone
    stick.button(31, false);
    const JoystickRead later = j.read();
    EXPECT_EQ(later.x, 16000);
    EXPECT_EQ(later.buttons, 1u);
    // 16000 is about 49 % of 32768, so x no longer steers either way. The y axis was left at 32767
    // and still gives StateDown.
    EXPECT_EQ(gameStatesOf(later), statesOf({StateDown, StateButton1}));
}

// One change made to a pad at rest, and the whole set of states expected from it: a state too many
// fails the case as much as one missing.
struct PadCase {
    const char* what;
    std::function<void(VirtualDevice&)> set;
    TDXInputStates game;  // what the game makes of it
    // GoogleTest prints a failing case's parameter through this, so the description is shown with
    // it.
    friend std::ostream& operator<<(std::ostream& out, const PadCase& c) { return out << c.what; }
};

class GamepadInput : public SdlJoystickTest, public ::testing::WithParamInterface<PadCase> {};

// A gamepad SDL maps: its d-pad and its left stick beyond a quarter of its travel steer, A is
// button 1, and nothing else is a button.
TEST_P(GamepadInput, SteersAndFiresAsTheGameExpects) {
    SdlJoystick& j = reader();
    VirtualDevice pad(Kind::gamepad);
    ASSERT_TRUE(pad.plugged()) << SDL_GetError();
    JoystickRead found;
    ASSERT_GE(readsUntilFound(j, found), 1);
    // Had the pad been taken as a plain joystick, the raw rules would apply and some cases, such
    // as A, could pass for the wrong reason.
    ASSERT_EQ(j.gamepadCount(), 1u);
    GetParam().set(pad);
    EXPECT_EQ(gameStatesOf(j.read()), GetParam().game);
}

// A quarter of the travel, 8192. The cases go 400 to either side of it: 8592 has to steer and 7792
// must not, and the same to the left.
constexpr int kQuarter = 32768 / 4;

// Test names may hold only letters, digits and underscores, so the cases are named by index and
// the readable text stays in the parameter.
INSTANTIATE_TEST_SUITE_P(
    Cases, GamepadInput,
    ::testing::Values(
        PadCase{"d-pad left", [](VirtualDevice& p) { p.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true); },
                statesOf({StateLeft})},
        PadCase{"d-pad right", [](VirtualDevice& p) { p.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true); },
                statesOf({StateRight})},
        PadCase{"d-pad up", [](VirtualDevice& p) { p.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true); },
                statesOf({StateUp})},
        PadCase{"stick a little past the dead zone, right",
                [](VirtualDevice& p) { p.axis(SDL_CONTROLLER_AXIS_LEFTX, kQuarter + 400); }, statesOf({StateRight})},
        PadCase{"stick a little past the dead zone, left",
                [](VirtualDevice& p) { p.axis(SDL_CONTROLLER_AXIS_LEFTX, -kQuarter - 400); }, statesOf({StateLeft})},
        PadCase{"stick inside the dead zone, right",
                [](VirtualDevice& p) { p.axis(SDL_CONTROLLER_AXIS_LEFTX, kQuarter - 400); }, statesOf({})},
        PadCase{"stick inside the dead zone, left",
                [](VirtualDevice& p) { p.axis(SDL_CONTROLLER_AXIS_LEFTX, -kQuarter + 400); }, statesOf({})},
        PadCase{"stick down past the dead zone",
                [](VirtualDevice& p) { p.axis(SDL_CONTROLLER_AXIS_LEFTY, kQuarter + 400); }, statesOf({StateDown})},
        PadCase{"the right stick does not steer",
                [](VirtualDevice& p) { p.axis(SDL_CONTROLLER_AXIS_RIGHTX, -32768); }, statesOf({})},
        PadCase{"A", [](VirtualDevice& p) { p.button(SDL_CONTROLLER_BUTTON_A, true); }, statesOf({StateButton1})},
        PadCase{"B is no button of the game's", [](VirtualDevice& p) { p.button(SDL_CONTROLLER_BUTTON_B, true); },
                statesOf({})},
        PadCase{"Start is the pause command, no button",
                [](VirtualDevice& p) { p.button(SDL_CONTROLLER_BUTTON_START, true); }, statesOf({})},
        PadCase{"d-pad left with A",
                [](VirtualDevice& p) {
                    // Both are down in one read, so the direction and the button have to be
                    // reported together.
                    p.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
                    p.button(SDL_CONTROLLER_BUTTON_A, true);
                },
                statesOf({StateLeft, StateButton1})}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Start on any pad: one pause command for each press, however many reads it is held for and
// however many pads hold it.
TEST_F(SdlJoystickTest, StartIsOnePressOfThePauseCommandEachTime) {
    SdlJoystick& j = reader();
    int presses = 0;
    j.setStartListener([&presses] { ++presses; });
    // Different product numbers give the two pads different GUIDs.
    VirtualDevice one(Kind::gamepad, 1), two(Kind::gamepad, 2);
    JoystickRead found;
    ASSERT_GE(readsUntilFound(j, found), 1);
    // Both pads have to be open already, or the handover below would test only one of them.
    ASSERT_EQ(j.gamepadCount(), 2u);
    one.button(SDL_CONTROLLER_BUTTON_START, true);
    for (int i = 0; i < 5; ++i) j.read();
    EXPECT_EQ(presses, 1) << "held: one press";
    // The second pad presses and the first lets go between two reads. At each read some pad holds
    // Start, so there is no new press to report.
    two.button(SDL_CONTROLLER_BUTTON_START, true);
    one.button(SDL_CONTROLLER_BUTTON_START, false);
    j.read();
    EXPECT_EQ(presses, 1) << "handed from one pad to the other while held: still one press";
    two.button(SDL_CONTROLLER_BUTTON_START, false);
    // This read has to see Start up on both pads. Without it the release and the press would fall
    // between two reads and look like one long hold.
    j.read();
    two.button(SDL_CONTROLLER_BUTTON_START, true);
    j.read();
    EXPECT_EQ(presses, 2) << "released and pressed again: a second press";
}

// Every pad is read and any of them steers; one unplugged, the others go on; all unplugged and
// one plugged in again, it is found again.
TEST_F(SdlJoystickTest, EveryPadIsReadAndPadsComeAndGo) {
    SdlJoystick& j = reader();
    auto one = std::make_unique<VirtualDevice>(Kind::gamepad, 1);
    auto two = std::make_unique<VirtualDevice>(Kind::gamepad, 2);
    auto stick = std::make_unique<VirtualDevice>(Kind::joystick, 3);
    JoystickRead found;
    ASSERT_GE(readsUntilFound(j, found), 1);
    EXPECT_EQ(j.deviceCount(), 3u);
    EXPECT_EQ(j.gamepadCount(), 2u);
    two->button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    stick->button(0, true);
    // The direction comes from the second pad and the button from the unmapped stick: the devices'
    // input is merged into one read.
    EXPECT_EQ(gameStatesOf(j.read()), statesOf({StateRight, StateButton1}));
    two.reset();
    JoystickRead r = j.read();
    EXPECT_TRUE(r.present);
    EXPECT_EQ(j.deviceCount(), 2u);
    // The unplugged pad's StateRight is gone at once, while the stick's button, still held, goes
    // on counting.
    EXPECT_EQ(gameStatesOf(r), statesOf({StateButton1}));
    one->button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(gameStatesOf(j.read()), statesOf({StateLeft, StateButton1}));
    one.reset();
    stick.reset();
    EXPECT_FALSE(j.read().present);
    // The same product as before but a new instance to SDL, so the reader has to open it afresh.
    two = std::make_unique<VirtualDevice>(Kind::gamepad, 2);
    ASSERT_GE(readsUntilFound(j, found), 1) << "plugged in again";
    two->button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(gameStatesOf(j.read()), statesOf({StateButton1}));
}

// A pad SDL does not know, with its d-pad on a hat: mapped by a line of gamecontrollerdb.txt, or
// by SDL_GAMECONTROLLERCONFIG, which has the last word when both name it.
class MappedHatPad : public SdlJoystickTest {
protected:
    std::string file;
    void SetUp() override {
        SdlJoystickTest::SetUp();
        // The process ID and the test's name keep tests that run at the same time from sharing a
        // file.
        file = ::testing::TempDir() + "tamberlin-pads-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    }
    void TearDown() override {
        // The variable belongs to the whole process and would otherwise reach later tests.
        // Removing a file that was never written is no error.
        unsetenv("SDL_GAMECONTROLLERCONFIG");
        std::filesystem::remove(file);
        SdlJoystickTest::TearDown();
    }
    // Builds a mapping line for this very device from its GUID. The hat directions are SDL's bits:
    // 1 up, 2 right, 4 down, 8 left. The button for A is left to the caller, so that two mappings
    // of one pad can be told apart.
    static std::string mapping(const VirtualDevice& pad, int aButton) {
        return pad.guid() + ",Test Hat Pad,a:b" + std::to_string(aButton) +
               ",start:b7,dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,leftx:a0,lefty:a1,platform:Linux,";
    }
};

TEST_F(MappedHatPad, ItsHatSteersOnceTheMappingFileNamesIt) {
    // The pad comes before the file, since the mapping line needs its GUID.
    VirtualDevice pad(Kind::hatPad);
    ASSERT_TRUE(pad.plugged()) << SDL_GetError();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // reader is made.
    std::ofstream(file) << "# a comment, as the database has them\n" << mapping(pad, 0) << "\n";
    SdlJoystick& j = reader(file);
    JoystickRead found;
    ASSERT_GE(readsUntilFound(j, found), 1);
    ASSERT_EQ(j.gamepadCount(), 1u) << "the mapping file is not read";
    pad.hat(SDL_HAT_LEFT);
    EXPECT_EQ(gameStatesOf(j.read()), statesOf({StateLeft}));
    // A hat holds one value, so this replaces left and does not add to it.
    pad.hat(SDL_HAT_RIGHT);
    pad.button(0, true);
    EXPECT_EQ(gameStatesOf(j.read()), statesOf({StateRight, StateButton1}));
}

TEST_F(MappedHatPad, TheEnvironmentsMappingWinsOverTheFile) {
    VirtualDevice pad(Kind::hatPad);
    ASSERT_TRUE(pad.plugged()) << SDL_GetError();
    std::ofstream(file) << mapping(pad, 0) << "\n";
    // Names the same GUID as the file but puts A on button 3, so whichever button fires shows
    // which mapping is in force.
    setenv("SDL_GAMECONTROLLERCONFIG", mapping(pad, 3).c_str(), 1);
    SdlJoystick& j = reader(file);
    JoystickRead found;
    ASSERT_GE(readsUntilFound(j, found), 1);
    ASSERT_EQ(j.gamepadCount(), 1u);
    pad.button(0, true);
    EXPECT_EQ(gameStatesOf(j.read()), statesOf({})) << "the file's A, not the environment's";
    // Button 0 is still held and still counts for nothing; the state comes from button 3 alone.
    pad.button(3, true);
    EXPECT_EQ(gameStatesOf(j.read()), statesOf({StateButton1}));
}

TEST_F(MappedHatPad, WithoutAMappingItKeepsTheRawRules) {
    VirtualDevice pad(Kind::hatPad);
    ASSERT_TRUE(pad.plugged()) << SDL_GetError();
    SdlJoystick& j = reader(file);  // no such file
    JoystickRead found;
    ASSERT_GE(readsUntilFound(j, found), 1);
    EXPECT_EQ(j.gamepadCount(), 0u);
    pad.hat(SDL_HAT_LEFT);
    pad.button(0, true);
    // Button 0 fires without any mapping because the raw rules take buttons by their index.
    EXPECT_EQ(gameStatesOf(j.read()), statesOf({StateButton1})) << "a hat is no part of the raw rules";
}

// An absolute first folder is used as it is. An empty or relative one gives way to .config under
// the second, and with both null there is no path at all.
TEST(GamepadMappingFile, LivesInTheConfigFolder) {
    EXPECT_EQ(gamepadMappingFile("/x/config", "/home/p"), "/x/config/tamberlin/gamecontrollerdb.txt");
    EXPECT_EQ(gamepadMappingFile("", "/home/p"), "/home/p/.config/tamberlin/gamecontrollerdb.txt");
    EXPECT_EQ(gamepadMappingFile("relative", "/home/p"), "/home/p/.config/tamberlin/gamecontrollerdb.txt");
    EXPECT_EQ(gamepadMappingFile(nullptr, nullptr), "");
}

// SDL would turn SIGINT and SIGTERM into events that nobody reads, and the program would not end.
TEST(SdlDevices, LeaveTheProgramsSignalsAlone) {
    // With a null new action, sigaction only reports the current handler and changes nothing.
    const auto handler = [](int signal) {
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        return now.sa_handler;
    };
    // Taken before any device is made, as the values to compare with.
    const auto term = handler(SIGTERM), interrupt = handler(SIGINT);
    // The dummy driver lets the sound device open on a machine without audio hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        SdlJoystick joystick;
        SdlSound sound;
        joystick.read();
        EXPECT_EQ(handler(SIGTERM), term);
        EXPECT_EQ(handler(SIGINT), interrupt);
    }
    // Checked again after both devices are gone, since shutting SDL down could change the handlers
    // as well as starting it.
    EXPECT_EQ(handler(SIGTERM), term);
}

}  // namespace
}  // namespace tam::test

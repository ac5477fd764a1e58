// Joystick 0 through SDL, driven by one of SDL's virtual joysticks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/sdl/sdl_joystick.h"
#include "platform/sdl/sdl_sound.h"
#include "shell/input.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

// Checks what SdlJoystick's read() reports by driving a virtual device with two axes and 32
// buttons. The fixture's plug() attaches the device and opens a handle of its own, through which a
// test sets axes and buttons; the SdlJoystick under test then reads the same device. One test
// passes the reading on to TDXInput, and another compares the process's signal handlers before,
// during and after SDL's use. The joystick tests need the virtual device to be joystick 0.
class SdlJoystickTest : public ::testing::Test {
protected:
    SdlJoystick joystick;
    int index = -1;
    SDL_Joystick* handle = nullptr;

    void SetUp() override {
        // The joystick member is constructed before SetUp runs, so this sees whether the subsystem
        // is up after its constructor.
        if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) GTEST_SKIP() << "no joystick subsystem: " << SDL_GetError();
        if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a real joystick is joystick 0 here";
    }
    void TearDown() override { unplug(); }

    void plug() {
        index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 32, 0);
        ASSERT_GE(index, 0) << SDL_GetError();
        handle = SDL_JoystickOpen(index);
        ASSERT_NE(handle, nullptr) << SDL_GetError();
    }
    void unplug() {
        // The handle is closed before its device is detached. Both fields are reset, so TearDown
        // may call this again after a test has unplugged, or when nothing was plugged.
        if (handle) SDL_JoystickClose(handle);
        handle = nullptr;
        if (index >= 0) SDL_JoystickDetachVirtual(index);
        index = -1;
    }
};

// Reads until the joystick is found; how many it took, or 0 when it never was.
int readsUntilFound(SdlJoystick& joystick, JoystickRead& found) {
    // Twice the number of reads the test allows, so a late find returns its count and is told from
    // none.
    for (int n = 1; n <= 2 * SdlJoystick::kLookEvery; ++n) {
        found = joystick.read();
        if (found.present) return n;
    }
    return 0;
}

TEST_F(SdlJoystickTest, AbsentUntilPluggedInAndAgainAfterItIsUnplugged) {
    EXPECT_FALSE(joystick.read().present);
    plug();
    JoystickRead centred;
    const int reads = readsUntilFound(joystick, centred);
    EXPECT_GE(reads, 1);
    EXPECT_LE(reads, SdlJoystick::kLookEvery) << "found within half a second of frames";
    EXPECT_EQ(centred.x, 0);
    EXPECT_EQ(centred.y, 0);
    EXPECT_EQ(centred.buttons, 0u);
    unplug();
    EXPECT_FALSE(joystick.read().present) << "an open joystick is updated, and so missed, at once";
    plug();
    JoystickRead again;
    EXPECT_GE(readsUntilFound(joystick, again), 1) << "a joystick plugged in again is found again";
}

TEST(SdlJoystickAtStart, APluggedJoystickIsReadAtTheFirstRead) {
    if (SDL_Init(SDL_INIT_JOYSTICK) != 0) GTEST_SKIP() << SDL_GetError();
    if (SDL_NumJoysticks() > 0) GTEST_SKIP() << "a real joystick is joystick 0 here";
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 32, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    {
        // Constructed after the device is attached, which the fixture's member cannot be; the
        // block destroys it before the device goes.
        SdlJoystick joystick;
        EXPECT_TRUE(joystick.read().present);
    }
    SDL_JoystickDetachVirtual(index);
}

TEST_F(SdlJoystickTest, RawAxesAndButtonsOneToThirtyTwo) {
    plug();
    SDL_JoystickSetVirtualAxis(handle, 0, -32768);
    SDL_JoystickSetVirtualAxis(handle, 1, 32767);
    SDL_JoystickSetVirtualButton(handle, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(handle, 31, SDL_PRESSED);
    const JoystickRead r = joystick.read();
    ASSERT_TRUE(r.present);
    EXPECT_EQ(r.x, -32768);
    EXPECT_EQ(r.y, 32767);
    EXPECT_EQ(r.buttons, 1u | (1u << 31));

    // What the game makes of it.
    FakeInput devices;
    devices.joystick = r;
    TDXInput input;
    input.UpdateInput(devices);
    TDXInputStates expected;
    // x at -32768 is left, y at 32767 is down, and bits 0 and 31 are buttons 1 and 32.
    for (int s : {StateLeft, StateDown, StateButton1, StateButton32})
        expected.set(static_cast<std::size_t>(s));
    EXPECT_EQ(input.States, expected);

    SDL_JoystickSetVirtualAxis(handle, 0, 0);
    // Button 0 stays pressed, so bit 0 must survive.
    SDL_JoystickSetVirtualButton(handle, 31, SDL_RELEASED);
    const JoystickRead later = joystick.read();
    EXPECT_EQ(later.x, 0);
    EXPECT_EQ(later.buttons, 1u);
}

// SDL would turn SIGINT and SIGTERM into events that nobody reads, and the program would not end.
TEST(SdlDevices, LeaveTheProgramsSignalsAlone) {
    const auto handler = [](int signal) {
        // With a null new action, sigaction changes nothing and only fills in the current one.
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        return now.sa_handler;
    };
    const auto term = handler(SIGTERM), interrupt = handler(SIGINT);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    {
        SdlJoystick joystick;
        SdlSound sound;
        joystick.read();
        EXPECT_EQ(handler(SIGTERM), term);
        EXPECT_EQ(handler(SIGINT), interrupt);
    }
    // Checked again once both destructors have run.
    EXPECT_EQ(handler(SIGTERM), term);
}

}  // namespace
}  // namespace tam::test

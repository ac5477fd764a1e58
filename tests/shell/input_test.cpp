// The input states from keyboard, mouse and joystick, on fake devices.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "shell/input.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

// Builds the exact set to compare with. Tests compare whole sets, so a state too many fails just
// like a missing one.
TDXInputStates statesOf(std::initializer_list<int> states) {
    TDXInputStates set;
    for (int s : states) set.set(static_cast<std::size_t>(s));
    return set;
}

class InputTest : public ::testing::Test {
protected:
    FakeInput devices;
    TDXInput input;

    // Each call is one read of the devices, and a read uses up the fake mouse's motion. Calling it
    // twice in a test therefore means two frames, the second without motion.
    TDXInputStates update() {
        input.UpdateInput(devices);
        return input.States;
    }
};

// The numbers are fixed because they index Assigns and the state set. Button n is 4 + n - 1, so
// button 32 is 35, and 4 directions with 32 buttons make 36.
TEST(InputStateNumbering, ThirtySixStatesDirectionsFirst) {
    EXPECT_EQ(kStateCount, 36);
    EXPECT_EQ(StateUp, 0);
    EXPECT_EQ(StateDown, 1);
    EXPECT_EQ(StateLeft, 2);
    EXPECT_EQ(StateRight, 3);
    EXPECT_EQ(StateButton1, 4);
    EXPECT_EQ(StateButton2, 5);
    EXPECT_EQ(StateButton3, 6);
    EXPECT_EQ(StateButton9, 12);
    EXPECT_EQ(StateButton16, 19);
    EXPECT_EQ(StateButton32, 35);
}

TEST(KeyboardAssigns, TheTableOfKeysAndNothingElse) {
    const TDXInput input;
    struct Row {
        int state;
        std::uint32_t keys[3];
    };
    const Row rows[] = {
        {StateUp, {0x4B, 0x26, 0x68}},   {StateDown, {0x4A, 0x28, 0x62}}, {StateLeft, {0x48, 0x25, 0x64}},
        {StateRight, {0x4C, 0x27, 0x66}}, {StateButton1, {0x5A, 0x20, 0}}, {StateButton2, {0x58, 0x0D, 0}},
        {StateButton9, {0x71, 0, 0}},
    };
    // Walks all the states and not just the rows, so a state without a row must have three empty
    // slots. Button 3, for example, must have no key at all.
    for (int s = 0; s < kStateCount; ++s) {
        std::uint32_t expected[3] = {0, 0, 0};
        for (const Row& r : rows)
            if (r.state == s) std::copy(std::begin(r.keys), std::end(r.keys), expected);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(input.Assigns[s][k], expected[k]) << "state " << s << " key " << k;
    }
}

// The whole set is compared for one key at a time, so a key assigned to two states would fail
// here.
TEST_F(InputTest, EachAssignedKeyAloneGivesItsStateAlone) {
    for (int s = 0; s < kStateCount; ++s) {
        for (std::uint32_t key : input.Assigns[s]) {
            if (key == 0) continue;
            devices.keys = {key};
            EXPECT_EQ(update(), statesOf({s})) << "key 0x" << std::hex << key;
            // Releasing the key before the next one shows that its state leaves, and keeps it out
            // of the next comparison.
            devices.keys.clear();
            EXPECT_TRUE(update().none());
        }
    }
    devices.keys = {'A', 0x70 /* F1 */, 0x1B /* Escape */, 0x60 /* keypad 0 */};
    EXPECT_TRUE(update().none()) << "keys without a state";
}

TEST_F(InputTest, LeftArrowHeldWithTheMouseMovingRightGivesBoth) {
    devices.keys = {0x25};
    devices.mouse.dx = 7;
    // The devices add to each other and none overrides another, so even opposite directions can be
    // held together.
    EXPECT_EQ(update(), statesOf({StateLeft, StateRight}));
    // The mouse stands still the next frame: only the key's state stays.
    EXPECT_EQ(update(), statesOf({StateLeft}));
}

TEST_F(InputTest, TheMouseGivesItsMovementSinceTheLastReadAndItsButtons) {
    struct Case {
        int dx, dy;
        bool buttons[3];
        TDXInputStates expected;
    };
    // Negative dy is up and positive dy is down, as on the screen. The size of the motion does not
    // matter for a direction, only its sign.
    const Case cases[] = {
        {0, 0, {false, false, false}, {}},
        {-3, 0, {false, false, false}, statesOf({StateLeft})},
        {5, 0, {false, false, false}, statesOf({StateRight})},
        {0, -1, {false, false, false}, statesOf({StateUp})},
        {0, 2, {false, false, false}, statesOf({StateDown})},
        {-1, 1, {false, false, false}, statesOf({StateLeft, StateDown})},
        {0, 0, {true, false, false}, statesOf({StateButton1})},
        {0, 0, {false, true, false}, statesOf({StateButton2})},
        {0, 0, {false, false, true}, statesOf({StateButton3})},
        {4, -4, {true, true, true},
         statesOf({StateRight, StateUp, StateButton1, StateButton2, StateButton3})},
    };
    for (const Case& c : cases) {
        // A new TDXInput for each row, so no state held from the row before can slip into the
        // result.
        TDXInput fresh;
        devices.mouse.dx = c.dx;
        devices.mouse.dy = c.dy;
        std::copy(std::begin(c.buttons), std::end(c.buttons), devices.mouse.buttons);
        fresh.UpdateInput(devices);
        EXPECT_EQ(fresh.States, c.expected) << c.dx << "," << c.dy;
    }
}

TEST_F(InputTest, NothingAtAllWhileAnotherWindowIsInTheForeground) {
    devices.keys = {0x25, 0x5A};
    devices.mouse.buttons[1] = true;
    // Some states must be held first, or the empty set below could not show that they leave when
    // the foreground is lost.
    ASSERT_EQ(update(), statesOf({StateLeft, StateButton1, StateButton2}));

    devices.isForeground = false;
    devices.keys = {0x25, 0x27, 0x20, 0x71};
    devices.mouse.dx = 9;
    devices.joystick = {true, 32767, -32768, 0xFFFFFFFFu};
    EXPECT_TRUE(update().none()) << "the states held before leave, and nothing new enters";
    EXPECT_TRUE(update().none());

    // Movement made in the background is not seen on return; held keys and buttons are.
    devices.mouse.dx = 4;
    // This read happens in the background and uses up the motion of 4. Without it the read after
    // the return would give Right.
    input.UpdateInput(devices);
    devices.isForeground = true;
    // The joystick still had all its buttons down from above and would add their states. Mouse
    // button 1 of the array stays down on purpose and gives Button 2 on return.
    devices.joystick = {};
    devices.keys = {0x20};
    EXPECT_EQ(update(), statesOf({StateButton1, StateButton2}));
}

TEST_F(InputTest, AStateEntersOnPressStaysWhileHeldAndLeavesOnRelease) {
    // Left through the keyboard and the joystick at once: it leaves only when neither holds it.
    devices.keys = {0x48};
    EXPECT_EQ(update(), statesOf({StateLeft}));
    // -30000 is well past the dead zone, so Left now has two sources. Releasing the key must not
    // end it while the stick still holds it.
    devices.joystick = {true, -30000, 0, 0};
    EXPECT_EQ(update(), statesOf({StateLeft}));
    devices.keys.clear();
    EXPECT_EQ(update(), statesOf({StateLeft}));
    devices.joystick.x = 0;
    EXPECT_TRUE(update().none());

    // A state the game reads stays as long as its press lasts, over many reads.
    devices.keys = {0x20};
    for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(update(), statesOf({StateButton1})) << frame;
    devices.keys.clear();
    EXPECT_TRUE(update().none());
}

TEST(JoystickAxis, ScaledToTheRangeWithHalfOfEachSideReadingZero) {
    struct Case {
        int raw, deadZone, expected;
    };
    // The range outside the dead zone is stretched over the whole output. For 24575 that is (24575
    // - 16383) / (32767 - 16383) = 8192 / 16384, so 500 of 1000. The negative side has one more
    // raw value, yet both ends reach the full range.
    const Case cases[] = {
        {0, 50, 0},          {-1, 50, 0},          // centred
        {32767, 50, 1000},   {-32768, 50, -1000},  // the ends
        {16383, 50, 0},      {-16384, 50, 0},      // the edge of the dead zone
        {24575, 50, 500},    {-24576, 50, -500},   // half way out of it
        {16384, 0, 500},     {-32768, 0, -1000},   // no dead zone
        {32767, 100, 0},     {-32768, 100, 0},     // all dead
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDXInput::scaleAxis(c.raw, 1000, c.deadZone), c.expected) << c.raw << " dz " << c.deadZone;
    // The output never jumps at the edge of the dead zone.
    int last = 0;
    // Seven raw steps are worth about 0.43 of the output, so a smooth scale rises by at most 1
    // each time. One that started at 500 on leaving the dead zone would fail.
    for (int raw = 0; raw <= 32767; raw += 7) {
        const int v = TDXInput::scaleAxis(raw, 1000, 50);
        EXPECT_LE(v - last, 1) << raw;
        last = v;
    }
}

TEST_F(InputTest, JoystickAxesPastTheDeadZoneAndItsThirtyTwoButtons) {
    struct Case {
        int x, y;
        std::uint32_t buttons;
        TDXInputStates expected;
    };
    // 16000 lies just inside the dead zone of half the range. Bit n stands for button n + 1, so
    // bit 8 is button 9 and bit 31 is button 32.
    const Case cases[] = {
        {0, 0, 0, {}},
        {-16000, 16000, 0, {}},  // inside the dead zone
        {-20000, 0, 0, statesOf({StateLeft})},
        {20000, 0, 0, statesOf({StateRight})},
        {0, -32768, 0, statesOf({StateUp})},
        {0, 32767, 0, statesOf({StateDown})},
        {0, 0, 1u, statesOf({StateButton1})},
        {0, 0, 1u << 8, statesOf({StateButton9})},
        {0, 0, 1u << 31, statesOf({StateButton32})},
        {32767, 32767, 0x3u, statesOf({StateRight, StateDown, StateButton1, StateButton2})},
    };
    for (const Case& c : cases) {
        TDXInput fresh;
        devices.joystick = {true, c.x, c.y, c.buttons};
        fresh.UpdateInput(devices);
        EXPECT_EQ(fresh.States, c.expected) << c.x << "," << c.y << " buttons " << std::hex << c.buttons;
    }
}

TEST_F(InputTest, AMissingJoystickGivesNothingAndTheOtherDevicesWork) {
    // Axes and buttons are filled in although the first value says there is no joystick, so the
    // test shows that they are ignored then.
    devices.joystick = {false, -32768, 32767, 0xFFu};
    devices.keys = {0x27};
    devices.mouse.buttons[0] = true;
    EXPECT_EQ(update(), statesOf({StateRight, StateButton1}));
}

TEST_F(InputTest, ADisabledOrUnboundDeviceGivesNothing) {
    struct Case {
        const char* what;
        // Pointers to members let each row name the device and the flag to turn off, so one loop
        // serves all six combinations.
        TDXInputDevice TDXInput::*device;
        bool TDXInputDevice::*flag;
    };
    const Case cases[] = {
        {"keyboard disabled", &TDXInput::Keyboard, &TDXInputDevice::Enabled},
        {"keyboard unbound", &TDXInput::Keyboard, &TDXInputDevice::BindInputStates},
        {"mouse disabled", &TDXInput::Mouse, &TDXInputDevice::Enabled},
        {"mouse unbound", &TDXInput::Mouse, &TDXInputDevice::BindInputStates},
        {"joystick disabled", &TDXInput::Joystick, &TDXInputDevice::Enabled},
        {"joystick unbound", &TDXInput::Joystick, &TDXInputDevice::BindInputStates},
    };
    for (const Case& c : cases) {
        TDXInput fresh;
        (fresh.*c.device).*c.flag = false;
        // Each device gives a state of its own, so the one missing from the result tells which
        // device was turned off, and the other two must still be there.
        devices.keys = {0x26};                     // up
        devices.mouse = {};
        devices.mouse.buttons[2] = true;           // button 3
        devices.joystick = {true, 0, 0, 1u << 3};  // button 4
        fresh.UpdateInput(devices);
        TDXInputStates expected = statesOf({StateUp, StateButton3, StateButton4});
        if (c.device == &TDXInput::Keyboard) expected.reset(StateUp);
        if (c.device == &TDXInput::Mouse) expected.reset(StateButton3);
        if (c.device == &TDXInput::Joystick) expected.reset(StateButton4);
        EXPECT_EQ(fresh.States, expected) << c.what;
    }
}

}  // namespace
}  // namespace tam::test

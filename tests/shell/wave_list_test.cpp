// The voice rules of wave items on a fake device whose voices keep their own history.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/errors.h"
#include "shell/form.h"
#include "shell/sound.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

// The game's ten items, with a recording each, opened on the probe device.
class WaveListTest : public ::testing::Test {
protected:
    FakeResources resources;
    FakeSound sound;
    // Members are destroyed in reverse order, so the list goes before the sound device it was
    // opened on.
    TDXWaveList list;
    std::vector<SoundOp> told;

    // The order counts: the recordings must be in place before loadGameWaves looks for them. The
    // observer is set before openOn, yet a later test finds exactly four entries after four calls,
    // so opening itself must report nothing.
    void SetUp() override {
        int n = 0;
        // The counter makes the fifth byte differ per recording, 0 for Beep up to 9 for Tema4, so
        // no two items share the same data.
        for (const char* name : {"Beep", "Explosion2", "solido", "crash", "Explosion", "NuevaVida", "Tema1",
                                 "Tema2", "Tema3", "Tema4"})
            resources.files[std::string(name) + ".wav"] = {'R', 'I', 'F', 'F', std::uint8_t(n++)};
        loadGameWaves(list, resources);
        list.observer = [this](const SoundOp& op) { told.push_back(op); };
        list.openOn(sound);
    }

    // The vector is a snapshot. A voice added by a later play shows up only after another call,
    // while the pointers already taken still show the current state of their voices.
    std::vector<FakeVoice*> voices(const char* name) { return sound.voicesOf(list.Find(name)); }
};

TEST_F(WaveListTest, OpeningGivesEveryItemOneIdleMainVoiceAtFullVolume) {
    ASSERT_EQ(list.Items.size(), 10u);
    for (const auto& item : list.Items) {
        SCOPED_TRACE(item->Name);
        EXPECT_FALSE(item->Looped());
        EXPECT_EQ(item->MaxPlayingCount, 0);
        const auto v = sound.voicesOf(*item);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_FALSE(v[0]->isPlaying);
        // Volume counts down from 0, which is full, in hundredths of a decibel: -500 is five
        // decibels down.
        EXPECT_EQ(v[0]->volume, 0);
    }
}

TEST_F(WaveListTest, QuickRepeatsOfAnEffectOverlapOnVoicesOfTheirOwn) {
    TWaveCollectionItem& beep = list.Find("Beep");
    beep.PlayWave();
    beep.PlayWave();
    auto v = voices("Beep");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[0]->isPlaying);
    EXPECT_TRUE(v[1]->isPlaying);
    EXPECT_FALSE(v[0]->isLooping);
    EXPECT_FALSE(v[1]->isLooping);
    // The first keeps playing: the second was not taken from it.
    EXPECT_EQ(v[0]->events, std::vector<std::string>{"play"});

    // A third while both still play adds one more; there is no limit.
    beep.PlayWave();
    EXPECT_EQ(voices("Beep").size(), 3u);
}

TEST_F(WaveListTest, AnEffectTakesTheFirstVoiceThatIsNotPlaying) {
    TWaveCollectionItem& crash = list.Find("crash");
    crash.PlayWave();
    crash.PlayWave();
    crash.PlayWave();
    auto v = voices("crash");
    ASSERT_EQ(v.size(), 3u);
    // Voice 0 is still busy while 1 and 2 are idle, so the next play has two candidates. Taking
    // the first in order gives voice 1 a second "play" and leaves voice 2 with its one.
    v[1]->finish();
    v[2]->finish();
    crash.PlayWave();
    EXPECT_EQ(voices("crash").size(), 3u) << "an idle voice is reused, none is added";
    EXPECT_EQ(v[1]->events, (std::vector<std::string>{"play", "play"}));
    EXPECT_EQ(v[2]->events, std::vector<std::string>{"play"});
}

TEST_F(WaveListTest, ALoopedItemKeepsOneVoiceStoppedAndRestartedLooping) {
    TWaveCollectionItem& theme = list.Find("Tema2");
    theme.SetLooped(true);
    theme.PlayWave();
    theme.PlayWave();
    auto v = voices("Tema2");
    // Two plays of an effect would give two voices here; a looped item goes back to its main voice
    // even while that is playing.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v[0]->isPlaying);
    EXPECT_TRUE(v[0]->isLooping);
    // The change of Looped stops it first; then each play stops, rewinds and loops.
    EXPECT_EQ(v[0]->events, (std::vector<std::string>{"stop", "stop", "play-looped", "stop", "play-looped"}));
}

TEST_F(WaveListTest, ChangingLoopedStopsEveryVoiceAndTheSameValueDoesNothing) {
    TWaveCollectionItem& beep = list.Find("Beep");
    beep.PlayWave();
    beep.PlayWave();
    auto v = voices("Beep");
    ASSERT_EQ(v.size(), 2u);

    beep.SetLooped(false);  // the value it has
    EXPECT_TRUE(v[0]->isPlaying);
    EXPECT_TRUE(v[1]->isPlaying);

    beep.SetLooped(true);
    EXPECT_TRUE(beep.Looped());
    EXPECT_FALSE(v[0]->isPlaying);
    EXPECT_FALSE(v[1]->isPlaying);

    beep.PlayWave();
    // A copy, so that anything the next call adds to the voice's history makes the comparison
    // fail. Checking isPlaying alone would miss a stop followed by a restart.
    const auto before = v[0]->events;
    beep.SetLooped(true);  // again: the looping voice goes on
    EXPECT_TRUE(v[0]->isPlaying);
    EXPECT_EQ(v[0]->events, before);

    beep.SetLooped(false);
    EXPECT_FALSE(beep.Looped());
    EXPECT_FALSE(v[0]->isPlaying);
}

TEST_F(WaveListTest, VolumeGoesToTheMainVoiceAtOnceAndToVoicesStartedLater) {
    TWaveCollectionItem& boom = list.Find("Explosion");
    boom.PlayWave();
    boom.PlayWave();
    auto v = voices("Explosion");
    ASSERT_EQ(v.size(), 2u);

    boom.SetWaveVolume(-300);
    EXPECT_EQ(boom.Volume(), -300);
    EXPECT_EQ(v[0]->volume, -300);
    EXPECT_EQ(v[1]->volume, 0) << "only the main voice changes at once";

    // With the main voice busy, the finished second voice is the first idle one. It still carries
    // volume 0 from its earlier start, so reading -300 afterwards shows that each start applies
    // the item's volume again.
    v[1]->finish();
    boom.PlayWave();  // the main voice still plays: the second one starts again
    EXPECT_EQ(v[1]->volume, -300);

    boom.PlayWave();  // both busy: a new voice, at the item's volume
    v = voices("Explosion");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2]->volume, -300);
}

TEST_F(WaveListTest, FindIgnoresLetterCaseAndNamesWhatItCannotFind) {
    struct Case {
        const char* asked;
        const char* found;
    };
    // The lookup ignores case, but Name keeps the spelling the item was loaded with: asking for
    // "BEEP" gives "Beep".
    for (const Case& c : {Case{"Solido", "solido"}, Case{"Crash", "crash"}, Case{"BEEP", "Beep"},
                          Case{"tema4", "Tema4"}, Case{"nuevavida", "NuevaVida"}})
        EXPECT_EQ(list.Find(c.asked).Name, c.found) << c.asked;

    // The trailing blank in "Beep " counts: names are compared whole, without trimming.
    for (const char* missing : {"Tema5", "", "Beep "}) {
        try {
            list.Find(missing);
            // Reached only when Find returns normally; without it a lookup that wrongly succeeds
            // would pass unnoticed.
            ADD_FAILURE() << "found '" << missing << "'";
        } catch (const GameError& e) {
            EXPECT_EQ(std::string(e.what()), "Wave '" + std::string(missing) + "' not found");
        }
    }
}

TEST_F(WaveListTest, TheObserverHearsEveryOperationWithItsValue) {
    TWaveCollectionItem& theme = list.Find("Tema1");
    theme.SetWaveVolume(-500);
    theme.SetLooped(true);
    theme.PlayWave();
    theme.SetLooped(false);
    // Fatal on purpose, since the checks below index told up to 3.
    ASSERT_EQ(told.size(), 4u);
    const auto expect = [&](std::size_t i, const char* op, int value) {
        EXPECT_EQ(told[i].wave, "Tema1");
        EXPECT_EQ(told[i].op, op);
        // A play has no setting to report, so its value is left unchecked; the 0 passed for it
        // below is only a filler.
        if (std::string(op) != "play") {
            EXPECT_EQ(told[i].value, value);
        }
    };
    expect(0, "volume", -500);
    expect(1, "looped", 1);
    expect(2, "play", 0);
    expect(3, "looped", 0);
}

// Without a device, or without a recording, every operation is silent and harmless.
TEST(WaveListWithoutSound, OperationsChangeNothingAudibleAndRaiseNothing) {
    struct Case {
        const char* what;
        bool deviceOpen;
        bool haveRecording;
    };
    for (const Case& c : {Case{"no device", false, true}, Case{"no recording", true, false}}) {
        SCOPED_TRACE(c.what);
        FakeResources resources;
        // Only Beep ever gets a recording here, so loadGameWaves must also accept items whose file
        // is absent.
        if (c.haveRecording) resources.files["Beep.wav"] = {'R', 'I', 'F', 'F'};
        FakeSound sound;
        // Must be set before openOn, which is when the main voices are made.
        sound.open = c.deviceOpen;
        TDXWaveList list;
        loadGameWaves(list, resources);
        list.openOn(sound);
        TWaveCollectionItem& beep = list.Find("Beep");
        EXPECT_NO_THROW({
            beep.PlayWave();
            beep.SetWaveVolume(-500);
            beep.SetLooped(true);
            beep.PlayWave();
            beep.SetLooped(false);
        });
        // Not even the main voice exists, so each call above ran on an item with no voices at all.
        EXPECT_EQ(beep.voiceCount(), 0u);
        EXPECT_TRUE(sound.made.empty());
        EXPECT_EQ(beep.Volume(), -500) << "the settings are kept all the same";
    }
}

// The theme sequences of the window, on the probe device.
class ThemeTest : public ::testing::Test {
protected:
    FakePlatform fake;
    FakeSound sound;
    // Built from the members above it, so it has to follow them. It takes the fixture's own sound,
    // the device the tests inspect.
    Platform platform{fake.display, sound, fake.input, fake.clock, fake.window, fake.resources, fake.files};
    // Held by pointer so that a test can change the device and build the form anew. Declared last,
    // it is destroyed before the platform it uses.
    std::unique_ptr<TfrmDirectx> form;

    void SetUp() override { form = std::make_unique<TfrmDirectx>(platform); }
    // Themes count from 1 to 4. A fatal assertion can't be used in a function that returns a
    // value, so the size check only records a failure, and at() throws instead of reading past the
    // end when there is no voice.
    FakeVoice& theme(int index) {
        const auto v = sound.voicesOf(form->DXWaveList.Find(ThemeNames[index]));
        EXPECT_EQ(v.size(), 1u);
        return *v.at(0);
    }
};

TEST_F(ThemeTest, StartThemePlaysTheThemeLoopingFiveDecibelsDown) {
    form->S.ThemeIndex = 3;
    form->StartTheme();
    EXPECT_TRUE(theme(3).isPlaying);
    EXPECT_TRUE(theme(3).isLooping);
    EXPECT_EQ(theme(3).volume, -500);
    EXPECT_TRUE(form->DXWaveList.Find("Tema3").Looped());
    // Empty histories mean the other themes got not even a stop: StartTheme touches only the
    // current one.
    for (int other : {1, 2, 4}) EXPECT_TRUE(theme(other).events.empty()) << other;
}

TEST_F(ThemeTest, StopThemeOnAThemeThatIsNotLoopingChangesNothing) {
    form->S.ThemeIndex = 2;
    form->StopTheme();
    EXPECT_TRUE(theme(2).events.empty());
    EXPECT_FALSE(form->DXWaveList.Find("Tema2").Looped());

    // Not looping but playing once (as an effect would): it is left to play on.
    form->DXWaveList.Find("Tema2").PlayWave();
    // StopTheme acts on the Looped setting, not on whether a voice is playing. A single "play"
    // with no "stop" after it shows the voice was left alone.
    form->StopTheme();
    EXPECT_TRUE(theme(2).isPlaying);
    EXPECT_EQ(theme(2).events, std::vector<std::string>{"play"});
}

TEST_F(ThemeTest, StartThemeWhileLoopingStartsItAgainFromTheBeginning) {
    // ThemeIndex is left as the new form sets it, which is why theme 1 is the one examined.
    form->StartTheme();
    // Drops the history of the first start. The second then adds one "stop" and one "play-looped";
    // a change of Looped would have added another "stop", so the item must still have been looped.
    theme(1).events.clear();
    form->StartTheme();
    EXPECT_EQ(theme(1).events, (std::vector<std::string>{"stop", "play-looped"}));
    EXPECT_TRUE(theme(1).isPlaying);
}

TEST_F(ThemeTest, StopThemeSilencesALoopingTheme) {
    form->StartTheme();
    form->StopTheme();
    EXPECT_FALSE(theme(1).isPlaying);
    EXPECT_FALSE(form->DXWaveList.Find("Tema1").Looped());
    // Starting again after a stop plays it from its beginning.
    form->StartTheme();
    EXPECT_TRUE(theme(1).isPlaying);
    EXPECT_EQ(theme(1).events.back(), "play-looped");
}

TEST_F(ThemeTest, ThemeSequencesWithoutADeviceRaiseNothing) {
    sound.open = false;
    // The old form has to go first: assigning directly would build the new one while the old one
    // still existed on the same platform.
    form.reset();
    form = std::make_unique<TfrmDirectx>(platform);
    EXPECT_NO_THROW({
        form->StartTheme();
        form->StopTheme();
        form->StartTheme();
    });
    EXPECT_TRUE(fake.window.boxes.empty()) << "no message about the missing device";
}

TEST(ThemeNamesTest, TheFourThemesInOrder) {
    // The checks start at 1 because ThemeIndex is used as the subscript directly, with no offset.
    EXPECT_STREQ(ThemeNames[1], "Tema1");
    EXPECT_STREQ(ThemeNames[2], "Tema2");
    EXPECT_STREQ(ThemeNames[3], "Tema3");
    EXPECT_STREQ(ThemeNames[4], "Tema4");
}

}  // namespace
}  // namespace tam::test

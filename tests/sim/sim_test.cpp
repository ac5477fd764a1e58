/*
 * Runs the game on a headless host with a virtual clock and checks the trace, one JSON line for
 * each tick. SimRun turns command-line words into options, builds the host from them and collects
 * the trace; a test calls run() and then reads the lines, as raw text or through Qt's JSON parser.
 * Scripted events and the hooks beforeTick and afterTick reach the form during the run. Where a
 * test sets traced state by hand it opens the menu, so that no game tick overwrites it. Other
 * tests take the option parser, the simulated window and the menu table on their own.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "attract/score_table.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_platform.h"
#include "shell/datetime.h"
#include "shell/form.h"
#include "tests/support/fake_platform.h"

namespace tam::test {
namespace {

SimOptions options(std::vector<std::string> args) { return parseSimOptions(args); }

struct SimRun {
    explicit SimRun(const std::vector<std::string>& args) : opts(options(args)), host(opts, resources) {}
    // Splits everything traced so far, so it is of use only after run(). Line n belongs to tick n.
    std::vector<std::string> traceLines() {
        std::istringstream in(trace.str());
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    SimResult run() { return host.run(&trace); }
    // resources and opts stand before host because members are built in this order and the host is
    // built from both.
    FakeResources resources;
    SimOptions opts;
    SimHost host;
    std::ostringstream trace;
};

TEST(SimHost, TheFirstTickStartsTheTitleAndTheSecondPresentsIt) {
    SimRun r({"--frames", "3"});
    std::vector<std::pair<bool, bool>> seen;  // LogoPending, frame presented
    r.host.afterTick = [&](std::int64_t) { seen.emplace_back(r.host.form().S.LogoPending, false); };
    EXPECT_EQ(r.run().ticks, 3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].first);
    const auto lines = r.traceLines();
    ASSERT_EQ(lines.size(), 3u);
    // The virtual clock stands at 1 ms, not 0, when the first tick is traced.
    EXPECT_NE(lines[0].find("\"tick\":0,\"ms\":1.000,\"GameMode\":0,\"LogoPending\":false"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("\"presented\":false"), std::string::npos);
    EXPECT_NE(lines[1].find("\"presented\":true"), std::string::npos);
    // The title stops the theme when it starts: the trace records it.
    EXPECT_NE(lines[0].find("\"sounds\":[{\"wave\":\"Tema1\",\"op\":\"looped\",\"value\":0}]"), std::string::npos);
}

TEST(SimHost, PresentedFramesFollowTheVirtualRefreshAndTheTickRateShows) {
    SimRun r({"--frames", "210", "--refresh-ms", "10", "--at", "1:key-down ctrl+F"});
    double lastMs = 0;
    r.host.afterTick = [&](std::int64_t) { lastMs = r.host.clock().elapsedMs(); };
    r.run();
    // Close to 210 x 10 = 2100 ms, though a little under: the first tick, for one, presents no
    // frame. The tolerance is one frame.
    EXPECT_NEAR(lastMs, 2080, 10) << "one frame per 10 ms";
    const auto lines = r.traceLines();
    EXPECT_NE(lines.back().find("{\"text\":\"FPS: 100\",\"x\":580,\"y\":0,\"color\":\"#ffff00\",\"height\":16}"),
              std::string::npos)
        << lines.back();
}

TEST(SimHost, EscapeEndsTheRunThroughTheClosingPath) {
    SimRun r({"--frames", "50", "--at", "5:key-down Escape"});
    const SimResult result = r.run();
    EXPECT_TRUE(result.closed);
    // Ticks count from 0, so the key at tick 5 arrives in the sixth, and that one still counts
    // although it closes the form.
    EXPECT_EQ(result.ticks, 6);
    EXPECT_TRUE(r.host.form().closed());
    EXPECT_FALSE(r.host.form().DXTimer.Enabled());
}

TEST(SimHost, NoTickRunsWhileTheMenuIsOpen) {
    SimRun r({"--frames", "10", "--at", "2:menu-open", "--at", "2:key-down F1", "--at", "6:menu-close"});
    std::vector<bool> logoPendingAfter;
    r.run();
    const auto lines = r.traceLines();
    for (int t = 2; t < 6; ++t) EXPECT_NE(lines[t].find("\"presented\":false"), std::string::npos) << t;
    EXPECT_EQ(lines[2].find("About..."), std::string::npos) << "keys go to the open menu";
    EXPECT_NE(lines[6].find("\"presented\":true"), std::string::npos);
}

TEST(SimHost, FocusLossPausesPlayAndSilencesInput) {
    // Events of one tick run in the order given: the focus is gone before Z goes down, so the key
    // must have no effect although it is not released again.
    SimRun r({"--frames", "6", "--at", "0:menu new-game", "--at", "3:focus-out", "--at", "3:key-down Z"});
    r.run();
    EXPECT_TRUE(r.host.form().S.Paused);
    EXPECT_FALSE(r.host.form().DXInput.held(StateButton1)) << "no input in the background";
}

TEST(SimHost, SavesThePresentedFrameAsPng) {
    const auto dir = std::filesystem::temp_directory_path() / "tamberlin-sim-png";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "frame.png").string();
    // A picture left by an earlier run would let the test pass without anything being saved.
    std::filesystem::remove(file);
    SimRun r({"--frames", "3", "--png", "2:" + file});
    r.run();
    QImage image(QString::fromStdString(file));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_EQ(image.pixel(320, 240) & 0xFFFFFF, 0u) << "an empty title frame is black";
}

TEST(SimOptions, RejectsWhatIsMalformed) {
    // One fault to a row: a value missing, a number out of range or not a number, an unknown word.
    // The parser must throw for each and not fall back to a default.
    const std::vector<std::vector<std::string>> bad = {
        {"--frames"},
        {"--frames", "-1"},
        {"--frames", "ten"},
        {"--bogus", "1"},
        {"--at", "5"},
        {"--at", "x:key-down A"},
        {"--at", "5:key-down Banana"},
        {"--at", "5:key-down meta+A"},
        {"--at", "5:mouse-move 1"},
        {"--at", "5:mouse-down 4"},
        {"--at", "5:joy-down 33"},
        {"--at", "5:menu quit"},
        {"--at", "5:dance"},
        {"--start", "2026-13-01T12:00:00.000"},
        {"--refresh-ms", "0"},
        {"--png", "5"},
        {"--script", "/nonexistent/script"},
    };
    for (const auto& args : bad) EXPECT_THROW(options(args), UsageError) << args[0] << " " << args.back();
}

TEST(SimOptions, ReadsEventsAndTimes) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string script = (dir / "tamberlin-sim-script.txt").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the options are read.
    std::ofstream(script) << "# a comment\n\n10 key-down ctrl+shift+S\n3 answer  two blanks \n4 joy-axis -32768 100\n";
    const SimOptions o = options({"--script", script, "--at", "3:mouse-move -4 2", "--start", "2026-03-04T05:06:07.089"});
    // The script gives three events, its comment and empty line none, and --at the fourth. They
    // are sorted by tick to 3, 3, 4, 10, with the script's event first at tick 3.
    ASSERT_EQ(o.events.size(), 4u);
    EXPECT_EQ(o.events[0].tick, 3);
    EXPECT_EQ(o.events[0].text, " two blanks ") << "the answer keeps its blanks";
    EXPECT_EQ(o.events[1].kind, SimEvent::Kind::mouseMove) << "events of one tick keep their order";
    EXPECT_EQ(o.events[2].a, -32768);
    EXPECT_EQ(o.events[3].key, 'S');
    EXPECT_TRUE(o.events[3].ctrl && o.events[3].shift && !o.events[3].alt);
    EXPECT_EQ(millisecondOf(o.start), 89);
    EXPECT_DOUBLE_EQ(o.start, encodeDate(2026, 3, 4) + encodeTime(5, 6, 7, 89));
    // Dates count days from 30 December 1899, with the time as a fraction: 46023 is 1 January 2026
    // and .5 is noon.
    EXPECT_DOUBLE_EQ(options({}).start, 46023.5) << "2026-01-01 12:00 by default";
    const std::pair<const char*, std::uint16_t> keys[] = {{"a", 'A'}, {"7", '7'}, {"KP8", 0x68}, {"Enter", 0x0D},
                                                          {"Left", 0x25}, {"F2", 0x71}, {"Space", 0x20}};
    // Letters and digits use their own character code, upper case for letters. KP8 is 0x68 and not
    // '8', which is 0x38, so the keypad stays apart from the digit row.
    for (const auto& [name, vk] : keys) EXPECT_EQ(virtualKeyOf(name), vk) << name;
}


// A line that does not parse is noted as a failure but does not stop the test; the caller then
// gets an empty object.
QJsonObject parsed(const std::string& line) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << line;
    return doc.object();
}

// A working directory of its own for the score file of a run.
std::string scratchDir(const char* name) {
    const auto dir = std::filesystem::temp_directory_path() / name;
    // Emptied first, so that a score file from an earlier run is not read by this one. Two runs
    // that share a name share the folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

TEST(SimTrace, EndsWithTheScreenAndRankingFieldsInTheirOrderAndTypes) {
    SimRun r({"--frames", "1", "--dir", scratchDir("tamberlin-sim-fields")});
    r.run();
    const auto lines = r.traceLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // Order is checked in the raw text, since QJsonObject sorts its keys and loses the order of
    // the line.
    const char* order[] = {"\"texts\":",      "\"messages\":",       "\"sounds\":",         "\"stepped\":",
                           "\"GameOverHandled\":", "\"BestRecord\":", "\"LastStepTick\":",    "\"LogoStart\":",
                           "\"TitleStart\":", "\"PresentaPhase\":", "\"LogoFrameCount\":", "\"RegistrosStart\":",
                           "\"DemoStart\":",  "\"waves\":",          "\"dialogs\":"};
    std::size_t last = 0;
    for (const char* key : order) {
        const std::size_t at = line.find(key);
        ASSERT_NE(at, std::string::npos) << key << " missing: " << line;
        EXPECT_GT(at, last) << key << " out of order";
        last = at;
    }
    const QJsonObject o = parsed(line);
    // A missing key gives an undefined value, for which isNull() is false, so this also proves
    // that the field is there.
    EXPECT_TRUE(o["stepped"].isNull()) << "the title does not step play";
    EXPECT_TRUE(o["GameOverHandled"].isBool());
    EXPECT_TRUE(o["PresentaPhase"].isBool());
    for (const char* number : {"LastStepTick", "LogoStart", "TitleStart", "LogoFrameCount", "RegistrosStart", "DemoStart"})
        EXPECT_TRUE(o[number].isDouble()) << number;
    const QJsonObject best = o["BestRecord"].toObject();
    EXPECT_TRUE(best["Name"].isString());
    EXPECT_TRUE(best["Score"].isDouble());
    EXPECT_TRUE(best["Date"].isDouble());
    EXPECT_TRUE(o["waves"].isArray());
    EXPECT_TRUE(o["dialogs"].isArray());
}

TEST(SimTrace, ShowsTheStateAsItStandsWithDateTimesInFullAndNamesInUtf8) {
    // With the menu open no tick runs, so the trace shows what the test set.
    SimRun r({"--frames", "1", "--dir", scratchDir("tamberlin-sim-state"), "--at", "0:menu-open"});
    // One millisecond is 0.001 / 86400, about 1.16e-8 of a day. On a number like 46023.5 that is
    // the 13th significant digit, so a shorter format would drop it.
    const double date = 46023.123456789012, logo = 46023.5 + seconds(0.001);
    r.host.beforeTick = [&](std::int64_t) {
        GameState& s = r.host.form().S;
        // Names are held in a single-byte code page: \xE9 is an e with an acute accent and \x80 is
        // the euro sign. The trace must turn both into UTF-8.
        s.BestRecord.SetName("Jos\xE9 \x80");
        s.BestRecord.Score = 4200;
        s.BestRecord.Date = date;
        s.GameOverHandled = true;
        // Above 2147483647, so a trace that writes it as a signed 32-bit number would show it
        // negative.
        s.LastStepTick = 4000000000u;
        s.LogoStart = logo;
        s.TitleStart = logo + seconds(5);
        s.PresentaPhase = false;
        s.LogoFrameCount = 77;
        s.RegistrosStart = -1.25;
        s.DemoStart = 0;
    };
    r.run();
    const QJsonObject o = parsed(r.traceLines().at(0));
    const QJsonObject best = o["BestRecord"].toObject();
    EXPECT_EQ(best["Name"].toString(), QString::fromUtf8("Jos\u00E9 \u20AC"));
    EXPECT_EQ(best["Score"].toInt(), 4200);
    EXPECT_EQ(best["Date"].toDouble(), date);
    EXPECT_TRUE(o["GameOverHandled"].toBool());
    EXPECT_EQ(o["LastStepTick"].toDouble(), 4000000000.0);
    EXPECT_EQ(o["LogoStart"].toDouble(), logo) << "a millisecond must survive the trace";
    EXPECT_EQ(o["TitleStart"].toDouble(), logo + seconds(5));
    EXPECT_FALSE(o["PresentaPhase"].toBool());
    EXPECT_EQ(o["LogoFrameCount"].toInt(), 77);
    EXPECT_EQ(o["RegistrosStart"].toDouble(), -1.25);
    EXPECT_EQ(o["DemoStart"].toDouble(), 0.0);
}

TEST(SimTrace, SteppedShowsTheTickOnceAndIsResetEvenWithoutATrace) {
    for (const bool traced : {true, false}) {
        SimOptions opts = options({"--frames", "3", "--dir", scratchDir("tamberlin-sim-stepped"), "--at", "0:menu-open"});
        FakeResources resources;
        SimHost host(opts, resources);
        std::vector<bool> emptyBefore;
        host.beforeTick = [&](std::int64_t tick) {
            // The hook looks before it sets: tick 1 puts in 1234, and the true expected at tick 2
            // shows that the host has cleared it, with a trace or without.
            emptyBefore.push_back(!host.form().steppedTick.has_value());
            if (tick == 1) host.form().steppedTick = 1234;
        };
        std::ostringstream trace;
        host.run(traced ? &trace : nullptr);
        EXPECT_EQ(emptyBefore, (std::vector<bool>{true, true, true})) << "traced " << traced;
        if (!traced) continue;
        std::istringstream in(trace.str());
        std::vector<QJsonObject> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(parsed(l));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(lines[0]["stepped"].isNull());
        EXPECT_EQ(lines[1]["stepped"].toInt(), 1234);
        EXPECT_TRUE(lines[2]["stepped"].isNull());
    }
}

TEST(SimTrace, RecordsTheWavesOfItsOwnTickOnly) {
    SimRun r({"--frames", "2", "--dir", scratchDir("tamberlin-sim-waves"), "--at", "0:menu-open"});
    r.host.beforeTick = [&](std::int64_t tick) {
        if (tick != 0) return;
        const TPictureCollectionItem& picture = r.host.form().IMageList.Find("NombreJuego");
        // The trace is checked for x 10, y 20, amplitude 3, wave length 40 and phase 7, which
        // fixes the order of these arguments. The second call has negative values, to show that
        // the sign is kept.
        picture.DrawWave(r.host.display(), 10, 20, 64, 32, 0, 3, 40, 7);
        picture.DrawWave(r.host.display(), -5, 0, 64, 32, 0, 0, 80, -4);
    };
    r.run();
    const auto lines = r.traceLines();
    ASSERT_EQ(lines.size(), 2u);
    const QJsonArray waves = parsed(lines[0])["waves"].toArray();
    ASSERT_EQ(waves.size(), 2);
    const QJsonObject first = waves[0].toObject(), second = waves[1].toObject();
    EXPECT_EQ(first["picture"].toString(), QStringLiteral("NombreJuego"));
    EXPECT_EQ(first["x"].toInt(), 10);
    EXPECT_EQ(first["y"].toInt(), 20);
    EXPECT_EQ(first["amplitude"].toInt(), 3);
    EXPECT_EQ(first["waveLength"].toInt(), 40);
    EXPECT_EQ(first["phase"].toInt(), 7);
    EXPECT_EQ(second["x"].toInt(), -5);
    EXPECT_EQ(second["phase"].toInt(), -4);
    // If the host kept its list from tick to tick, the two waves of tick 0 would appear again
    // here.
    EXPECT_TRUE(parsed(lines[1])["waves"].toArray().isEmpty());
}

TEST(SimTrace, ShowsDialogsApartFromMessagesAndTextsInUtf8) {
    SimRun r({"--frames", "2", "--dir", scratchDir("tamberlin-sim-dialogs"), "--at", "0:menu-open", "--at",
              "0:answer-cancel", "--at", "0:answer  Zo\xC3\xAB \xE2\x82\xAC\xD0\xB6 "});
    std::vector<std::string> replies;
    r.host.beforeTick = [&](std::int64_t tick) {
        if (tick != 0) return;
        WindowBackend& window = r.host.form().platform.window;
        window.messageBox("Caf\xE9", "\x80 5");
        // `name` goes in as the proposal and comes out as the answer. The first dialog is
        // cancelled and leaves "Ana", so the second one opens with "Ana" again.
        std::string name = "Ana";
        for (int i = 0; i < 2; ++i) {
            replies.push_back(window.inputQuery("Place \xB9", "Name:", name) ? "ok" : "cancel");
            replies.push_back(name);
        }
        TextStyle style;
        r.host.display().textOut(style, 1, 2, "\xC9t\xE9");
    };
    r.run();
    // \xEB and \x80 are the e with two dots and the euro sign in the game's code page. The last
    // letter typed, a Cyrillic one, has no place there and becomes a question mark.
    EXPECT_EQ(replies, (std::vector<std::string>{"cancel", "Ana", "ok", " Zo\xEB \x80? "}))
        << "the game gets the typed text in its code page";
    const auto lines = r.traceLines();
    ASSERT_EQ(lines.size(), 2u);
    const QJsonObject o = parsed(lines[0]);
    const QJsonArray messages = o["messages"].toArray();
    ASSERT_EQ(messages.size(), 1) << "name dialogs are not message boxes";
    EXPECT_EQ(messages[0].toObject()["title"].toString(), QString::fromUtf8("Caf\u00E9"));
    EXPECT_EQ(messages[0].toObject()["text"].toString(), QString::fromUtf8("\u20AC 5"));
    bool drawn = false;
    for (const auto& t : o["texts"].toArray()) drawn |= t.toObject()["text"].toString() == QString::fromUtf8("\u00C9t\u00E9");
    EXPECT_TRUE(drawn) << lines[0];
    const QJsonArray dialogs = o["dialogs"].toArray();
    ASSERT_EQ(dialogs.size(), 2);
    const QJsonObject cancelled = dialogs[0].toObject(), accepted = dialogs[1].toObject();
    EXPECT_EQ(cancelled["caption"].toString(), QString::fromUtf8("Place \u00B9"));
    EXPECT_EQ(cancelled["prompt"].toString(), QStringLiteral("Name:"));
    EXPECT_EQ(cancelled["text"].toString(), QStringLiteral("Ana"));
    EXPECT_FALSE(cancelled["ok"].toBool());
    EXPECT_TRUE(cancelled["answer"].isNull());
    EXPECT_EQ(accepted["text"].toString(), QStringLiteral("Ana")) << "the text the box showed";
    EXPECT_TRUE(accepted["ok"].toBool());
    EXPECT_EQ(accepted["answer"].toString(), QString::fromUtf8(" Zo\u00EB \u20AC? "));
    EXPECT_TRUE(parsed(lines[1])["dialogs"].toArray().isEmpty());
    EXPECT_TRUE(parsed(lines[1])["messages"].toArray().isEmpty());
}

TEST(SimWindow, ADialogWithNoAnswerQueuedIsRecordedAsCancelled) {
    SimWindow window;
    std::string name = "Old";
    EXPECT_FALSE(window.inputQuery("C", "P", name));
    EXPECT_EQ(name, "Old");
    ASSERT_EQ(window.dialogs.size(), 1u);
    EXPECT_FALSE(window.dialogs[0].ok);
    EXPECT_FALSE(window.dialogs[0].answer.has_value());
    EXPECT_TRUE(window.messages.empty());
}

TEST(SimWindow, ShortDatesAreDayMonthYearWhateverTheLocale) {
    // The date is a count of days from 30/12/1899, and the fraction is cut off, not rounded:
    // 46023.999 is still the first of January. Days 60 and 61 fall on 28 February and 1 March,
    // next to each other.
    const struct {
        double date;
        const char* shown;
    } cases[] = {
        {46023, "01/01/2026"},
        {46023.999, "01/01/2026"},
        {encodeDate(2026, 12, 31) + 0.5, "31/12/2026"},
        {0, "30/12/1899"},
        {-0.5, "30/12/1899"},  // the whole part, toward zero
        {-1.5, "29/12/1899"},
        {60, "28/02/1900"},
        {61, "01/03/1900"},  // 1900 has no 29 February
        {36585, "29/02/2000"},
        {2958465, "31/12/9999"},
        {-657434, "01/01/0100"},
    };
    const SimWindow window;
    for (const auto& c : cases) EXPECT_EQ(window.shortDate(c.date), c.shown) << c.date;
}

// A record file's date is any eight bytes: a NaN or an infinity is still a JSON trace.
TEST(SimTrace, ANumberThatIsNotFiniteIsNull) {
    for (const double date : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        const std::string dir = scratchDir("tamberlin-sim-nonfinite");
        TScoreTable table;
        // Scores run from 99 at place 1 down to 90 at place 10, so 99 marks the best record of
        // this file.
        for (int i = 1; i <= 10; ++i) table[i].SetName("Nan"), table[i].Score = 100 - i, table[i].Date = date;
        std::ofstream out(dir + "/Registros.bin", std::ios::binary);
        for (int i = 1; i <= 10; ++i) {
            std::uint8_t raw[TScoreEntry::kStoredSize];
            table[i].store(raw);
            out.write(reinterpret_cast<const char*>(raw), sizeof raw);
        }
        // Closed before the host starts, as bytes still in the stream's buffer would be missing
        // from the file it reads.
        out.close();
        SimRun r({"--frames", "3", "--dir", dir});
        r.run();
        for (const std::string& line : r.traceLines()) {
            // The names hold "Nan" with a capital, so they do not match this lower-case search; a
            // bare number would.
            EXPECT_EQ(line.find("nan"), std::string::npos) << line;
            EXPECT_EQ(line.find("inf"), std::string::npos) << line;
            const QJsonObject o = parsed(line);
            // Only lines where the title is up and the record from the file is loaded are checked
            // for null. By itself the condition could be false throughout; the score on the last
            // line, tested below, shows that the file was read.
            if (o["GameMode"].toInt() == gmLogo && o["BestRecord"].toObject()["Score"].toInt() == 99)
                EXPECT_TRUE(o["BestRecord"].toObject()["Date"].isNull()) << line;
        }
        EXPECT_EQ(parsed(r.traceLines().back())["BestRecord"].toObject()["Score"].toInt(), 99) << "the file was read";
    }
}

// Every command of the menu table is a script word and a journal name, and reaches its handler.
TEST(SimHost, EveryMenuCommandOfTheTableIsAScriptWord) {
    int commands = 0;
    for (const MenuEntry& e : kMenuEntries) {
        // Entries without a handler, such as the separator, are no commands and are skipped.
        if (!e.handler) continue;
        ++commands;
        EXPECT_EQ(parseEvent(0, std::string("menu ") + e.word).text, e.word);
        // Pointers are compared: the lookups have to return the entry in the table itself and not
        // a copy.
        EXPECT_EQ(menuEntryOfWord(e.word), &e);
        EXPECT_EQ(menuEntryNamed(e.name), &e);
        if (e.checkable) EXPECT_EQ(&menuEntryOf(e.id), &e);
    }
    EXPECT_EQ(commands, 6);
    EXPECT_THROW(parseEvent(0, "menu N1"), UsageError) << "the separator is no command";
    EXPECT_THROW(parseEvent(0, "menu "), UsageError);
    // The sound command through the script: the mark goes off.
    SimRun r({"--frames", "2", "--dir", scratchDir("tamberlin-sim-menu"), "--at", "1:menu sound"});
    r.run();
    EXPECT_FALSE(r.host.form().optSonido.Checked());
}

}  // namespace
}  // namespace tam::test

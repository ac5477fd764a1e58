// The frame's wake on the event loop: when it fires, and what of the loop comes before it.
#include <QCoreApplication>
#include <glib.h>
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/qt/pacing.h"

namespace tam {
namespace {

// A moment already come wakes the loop once, however the timer was set before; a stopped timer
// and one set for later do not wake it.
TEST(WakeTimer, FiresOnceForEachSettingThatHasComeAndNeverForAStoppedOne) {
    int fired = 0;
    WakeTimer timer([&] { ++fired; });
    const auto turn = [] {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    const std::int64_t later = monotonicNs() + 3600'000'000'000;
    struct Case {
        const char* what;
        std::vector<std::int64_t> settings;  // 0: now, -1: stop
        int fires;
    };
    const Case cases[] = {
        {"now", {0}, 1},
        {"a moment past", {1}, 1},
        {"later", {later}, 0},
        {"later, then now", {later, 0}, 1},
        {"now, then later", {0, later}, 0},
        {"now, then stopped", {0, -1}, 0},
        {"now twice", {0, 0}, 1},
        {"later, then stopped, then now", {later, -1, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fired = 0;
        for (std::int64_t s : c.settings) {
            if (s < 0)
                timer.stop();
            else
                timer.startAt(s == 0 ? monotonicNs() : s);
        }
        turn();
        EXPECT_EQ(fired, c.fires);
        EXPECT_EQ(timer.active(), c.fires == 0 && c.settings.back() == later);
        timer.stop();
        turn();
        EXPECT_EQ(fired, c.fires) << "woken again after stopping";
    }
}

// Set again from its own wake (the frame loop does it every frame): for now, it wakes once more;
// for later or not at all, it does not.
TEST(WakeTimer, SetAgainFromItsWakeFiresOnlyWhenTheMomentHasCome) {
    const std::int64_t later = monotonicNs() + 3600'000'000'000;
    for (const std::int64_t again : {std::int64_t{0}, later, std::int64_t{-1}}) {
        SCOPED_TRACE(again);
        int fired = 0;
        WakeTimer* self = nullptr;
        WakeTimer timer([&] {
            // The first wake sets the next one; the second sets nothing.
            if (++fired == 1 && again >= 0) self->startAt(again == 0 ? monotonicNs() : again);
        });
        self = &timer;
        timer.startAt(monotonicNs());
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(fired, again == 0 ? 2 : 1);
        EXPECT_EQ(timer.active(), again == later);
        timer.stop();
        timer.startAt(later);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(fired, again == 0 ? 2 : 1) << "a wake for later came at once";
        timer.stop();
    }
}
// What came with the wake (keys, exposes: the window system's source, added before the timer) is
// served before it in the same pass of the loop, and may stop it there.
TEST(WakeTimer, ComesAfterWhatCameWithItInTheSamePass) {
    struct Input {
        GSource base;
        std::function<void()>* serve;
        bool ready;
    };
    static GSourceFuncs funcs = {
        [](GSource* s, gint* timeout) -> gboolean {
            *timeout = -1;
            return reinterpret_cast<Input*>(s)->ready;
        },
        [](GSource* s) -> gboolean { return reinterpret_cast<Input*>(s)->ready; },
        [](GSource* s, GSourceFunc, gpointer) -> gboolean {
            auto* input = reinterpret_cast<Input*>(s);
            input->ready = false;
            (*input->serve)();
            return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr, nullptr};
    std::vector<std::string> order;
    std::function<void()> serve;
    auto* input = reinterpret_cast<Input*>(g_source_new(&funcs, sizeof(Input)));
    input->serve = &serve;
    input->ready = false;
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(&input->base, context);
    {
        WakeTimer timer([&] { order.push_back("wake"); });
        if (!timer.afterInput()) {
            g_source_destroy(&input->base);
            g_source_unref(&input->base);
            g_main_context_unref(context);
            GTEST_SKIP() << "the loop is not GLib's";
        }
        struct Case {
            const char* what;
            bool stops;
            std::vector<std::string> order;
        };
        for (const Case& c : {Case{"a key", false, {"input", "wake"}}, Case{"a key that opens the menu", true, {"input"}}}) {
            SCOPED_TRACE(c.what);
            order.clear();
            serve = [&] {
                order.push_back("input");
                if (c.stops) timer.stop();
            };
            timer.startAt(monotonicNs());
            input->ready = true;
            g_main_context_iteration(context, FALSE);
            EXPECT_EQ(order, c.order);
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            EXPECT_EQ(order, c.order) << "woken again";
        }
    }
    g_source_destroy(&input->base);
    g_source_unref(&input->base);
    g_main_context_unref(context);
}

// A moment to come is waited for in the loop's own poll, which something readable (a key) ends at
// once; from then on, the wait sleeps through to the moment and what came is served with the wake,
// in one pass.
TEST(WakeTimer, WaitsInTheLoopUntilItsMomentThenSleepsThroughWhatComesWhileItComes) {
    struct Input {
        GSource base;
        gpointer tag;
        int fd;
        std::vector<std::string>* order;
    };
    static GSourceFuncs funcs = {
        [](GSource*, gint* timeout) -> gboolean {
            *timeout = -1;
            return FALSE;
        },
        [](GSource* s) -> gboolean {
            auto* input = reinterpret_cast<Input*>(s);
            return (g_source_query_unix_fd(s, input->tag) & G_IO_IN) != 0;
        },
        [](GSource* s, GSourceFunc, gpointer) -> gboolean {
            auto* input = reinterpret_cast<Input*>(s);
            std::uint64_t count = 0;
            (void)::read(input->fd, &count, sizeof count);
            input->order->push_back("input");
            return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr, nullptr};
    std::vector<std::string> order;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    GMainContext* context = g_main_context_ref_thread_default();
    auto* input = reinterpret_cast<Input*>(g_source_new(&funcs, sizeof(Input)));
    input->fd = fd;
    input->order = &order;
    input->tag = g_source_add_unix_fd(&input->base, fd, G_IO_IN);
    g_source_attach(&input->base, context);
    const auto key = [fd] {
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    };
    const auto release = [&] {
        g_source_destroy(&input->base);
        g_source_unref(&input->base);
        g_main_context_unref(context);
        ::close(fd);
    };
    {
        std::int64_t woken = 0;
        WakeTimer timer([&] {
            woken = monotonicNs();
            order.push_back("wake");
        });
        if (!timer.afterInput()) {
            release();
            GTEST_SKIP() << "the loop is not GLib's";
        }
        constexpr std::int64_t ms = 1000000;
        // What the application left for the loop is served first.
        for (int i = 0; i < 100 && g_main_context_iteration(context, FALSE); ++i) {
        }
        // One wait for a moment 20 ms on, with a key come before it or not, and one pass of the loop.
        const auto pass = [&](bool aKey) {
            order.clear();
            const std::int64_t moment = monotonicNs() + 20 * ms;
            timer.startAt(moment);
            if (aKey) key();
            g_main_context_iteration(context, TRUE);
            return moment;
        };
        // Nothing comes: one pass, the wake, not before its moment.
        std::int64_t moment = pass(false);
        EXPECT_EQ(order, std::vector<std::string>{"wake"});
        EXPECT_GE(woken, moment);
        // A key before the moment is served at once, and the wake comes at its moment.
        moment = pass(true);
        EXPECT_EQ(order, std::vector<std::string>{"input"}) << "the key waited for the moment";
        while (timer.active()) g_main_context_iteration(context, TRUE);
        EXPECT_EQ(order, (std::vector<std::string>{"input", "wake"}));
        EXPECT_GE(woken, moment);
        // Keys keep coming: the next wait sleeps through the key, and both come in one pass.
        moment = pass(true);
        EXPECT_EQ(order, (std::vector<std::string>{"input", "wake"}));
        EXPECT_GE(woken, moment);
        timer.stop();
    }
    release();
}

}  // namespace
}  // namespace tam

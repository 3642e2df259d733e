#include "tests/support/MessageLoop.h"
#include "misc/GUITimer.h"
#include "misc/SafeChangeBroadCaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    double nowMs()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    /** Brings up the framework with the test thread as the message thread; the
        framework's shutdown at the end of each test deletes the timer manager. */
    class GUITimerTest : public testing::Test
    {
    protected:
        static void runMessageLoop (int milliseconds)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        }

        template <typename Condition>
        static void runMessageLoopUntil (Condition&& done)
        {
            testsupport::runMessageLoopUntil (done);
        }

        juce::ScopedJuceInitialiser_GUI framework;
    };

    struct CallbackTimer : GUITimer
    {
        explicit CallbackTimer (std::function<void()> f) : onTick (std::move (f)) {}
        void timerCallback() override { onTick(); }

        std::function<void()> onTick;
    };

    struct CountingTimer : GUITimer
    {
        void timerCallback() override
        {
            ++calls;

            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++callsOffTheMessageThread;
        }

        int calls = 0;
        int callsOffTheMessageThread = 0;
    };

    /** Splits a log such as "|AB|AB|A" into its passes, dropping the last one, which
        may have been cut short. */
    std::vector<std::string> completePasses (const std::string& log)
    {
        std::vector<std::string> passes;

        for (size_t start = log.find ('|'); start != std::string::npos;)
        {
            const auto end = log.find ('|', start + 1);

            if (end == std::string::npos)
                break;

            passes.push_back (log.substr (start + 1, end - start - 1));
            start = end;
        }

        return passes;
    }
}

//==============================================================================
TEST_F (GUITimerTest, TicksAbout120TimesASecondOnTheMessageThreadWhateverTheInterval)
{
    CountingTimer askedForOneSecond, askedForTenMilliseconds;
    askedForOneSecond.startTimer (1000);
    askedForTenMilliseconds.startTimer (10);

    // A starved machine slows the clock down, but twenty calls of a one-second timer
    // still come long before the ten seconds this waits at most.
    const auto start = nowMs();
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return askedForOneSecond.calls >= 20; }))
        << "the one-second interval was honoured";

    // The clock never runs faster than 120 Hz, counted over the time it actually got.
    runMessageLoop (1000);
    const auto elapsedSeconds = (nowMs() - start) / 1000.0;

    for (auto* timer : { &askedForOneSecond, &askedForTenMilliseconds })
    {
        EXPECT_LE (timer->calls, 120.0 * elapsedSeconds + 20.0);
        EXPECT_EQ (timer->callsOffTheMessageThread, 0);
    }

    // Both are called in the same passes.
    EXPECT_LE (std::abs (askedForOneSecond.calls - askedForTenMilliseconds.calls), 1);
}

TEST_F (GUITimerTest, CallsTimersInStartOrderOncePerPassEvenWhenStartedTwice)
{
    std::string log;
    CallbackTimer a ([&] { log += 'A'; });
    CallbackTimer b ([&] { log += 'B'; });

    a.startTimer (10);
    b.startTimer (10);
    a.startTimer (10);

    runMessageLoopUntil ([&] { return log.size() >= 6; });

    ASSERT_GE (log.size(), 6u);

    std::string expected;
    while (expected.size() < log.size())
        expected += "AB";

    EXPECT_EQ (log, expected);
}

TEST_F (GUITimerTest, StoppingAStoppedTimerNeitherFailsNorCreatesTheClock)
{
    CountingTimer timer;
    timer.stopTimer();

    EXPECT_FALSE (timer.isTimerRunning());
    EXPECT_EQ (GUITimerManager::getInstanceWithoutCreating(), nullptr);

    timer.startTimer (10);
    timer.stopTimer();
    timer.stopTimer();
    runMessageLoop (50);

    EXPECT_FALSE (timer.isTimerRunning());
    EXPECT_EQ (timer.calls, 0);
}

//==============================================================================
namespace
{
    /** Three timers started in the order '|', A, B: the first marks the start of each
        pass in the log, and A's first call changes the timers in the middle of a pass. */
    class TimerPassScript
    {
    public:
        enum class FirstCallOfA { stopsItself, stopsB, deletesItself, deletesB, restartsItself };

        explicit TimerPassScript (FirstCallOfA what) : action (what) {}

        std::vector<std::string> runPasses()
        {
            marker->startTimer (10);
            a->startTimer (10);
            b->startTimer (10);

            testsupport::runMessageLoopUntil ([this] { return completePasses (log).size() >= 4; });

            return completePasses (log);
        }

        std::string log;

    private:
        struct NamedTimer : GUITimer
        {
            NamedTimer (TimerPassScript& o, char n) : owner (o), name (n) {}

            // Calling the owner is the last thing done: the owner may delete this timer.
            void timerCallback() override   { owner.timerFired (name); }

            TimerPassScript& owner;
            const char name;
        };

        void timerFired (char name)
        {
            log += name;

            if (name != 'A' || acted)
                return;

            acted = true;

            switch (action)
            {
                case FirstCallOfA::stopsItself:     a->stopTimer(); break;
                case FirstCallOfA::stopsB:          b->stopTimer(); break;
                case FirstCallOfA::deletesItself:   a.reset(); break;
                case FirstCallOfA::deletesB:        b.reset(); break;
                case FirstCallOfA::restartsItself:  a->stopTimer(); a->startTimer (10); break;
            }
        }

        const FirstCallOfA action;
        bool acted = false;
        std::unique_ptr<NamedTimer> marker = std::make_unique<NamedTimer> (*this, '|');
        std::unique_ptr<NamedTimer> a = std::make_unique<NamedTimer> (*this, 'A');
        std::unique_ptr<NamedTimer> b = std::make_unique<NamedTimer> (*this, 'B');
    };
}

TEST_F (GUITimerTest, TimersStoppedOrDeletedDuringAPassAreNeverCalledAgain)
{
    using Action = TimerPassScript::FirstCallOfA;

    struct Case { const char* whatAFirstDoes; Action action; std::string firstPass, laterPasses; };

    const Case cases[] {
        { "stops itself",       Action::stopsItself,     "AB", "B"  },
        { "stops B",            Action::stopsB,          "A",  "A"  },
        { "deletes itself",     Action::deletesItself,   "AB", "B"  },
        { "deletes B",          Action::deletesB,        "A",  "A"  },
        // Restarting moves A to the end, and not into a second call in the same pass.
        { "restarts itself",    Action::restartsItself,  "AB", "BA" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.whatAFirstDoes);

        TimerPassScript script (c.action);
        const auto passes = script.runPasses();

        ASSERT_GE (passes.size(), 3u) << script.log;
        EXPECT_EQ (passes.front(), c.firstPass) << script.log;

        for (size_t i = 1; i < passes.size(); ++i)
            EXPECT_EQ (passes[i], c.laterPasses) << script.log;
    }
}

//==============================================================================
TEST_F (GUITimerTest, ABlockedMessageThreadGetsOnePassThenTheNormalPace)
{
    std::vector<double> callTimes;
    double unblockedAt = 0.0;

    CallbackTimer timer ([&]
    {
        callTimes.push_back (nowMs());

        if (callTimes.size() == 5)
        {
            juce::Thread::sleep (100);
            unblockedAt = nowMs();
        }
    });

    // The first pass after the block may itself come late on a loaded machine: the
    // 50 ms are counted from the block's end to 50 ms after that pass.
    const auto firstPassAfterTheBlock = [&]
    {
        for (auto t : callTimes)
            if (unblockedAt > 0.0 && t > unblockedAt)
                return t;

        return 0.0;
    };

    timer.startTimer (10);
    runMessageLoopUntil ([&] { return firstPassAfterTheBlock() > 0.0 && nowMs() > firstPassAfterTheBlock() + 60.0; });

    ASSERT_GT (unblockedAt, 0.0);
    ASSERT_GT (firstPassAfterTheBlock(), 0.0);

    int passesInFirst50ms = 0;

    for (auto t : callTimes)
        if (t > unblockedAt && t <= firstPassAfterTheBlock() + 50.0)
            ++passesInFirst50ms;

    // Normal pace is six or seven passes in 50 ms; catching up the twelve periods lost
    // while blocked would add a burst of a dozen more.
    EXPECT_LE (passesInFirst50ms, 9);
}

//==============================================================================
TEST (GUITimerTickClockTest, CatchesUpSmallDelaysWithoutDriftAndResynchronisesAfterAStall)
{
    constexpr double period = GUITickClock::periodMs;

    struct Step { double now; bool ticks; double lastTickAfter; };

    const std::vector<std::pair<const char*, std::vector<Step>>> cases {
        { "on time",
          { { 8.0, false, 0.0 }, { 8.4, true, period }, { 16.0, false, period }, { 16.7, true, 2 * period } } },

        { "late by two periods: catches up one period per poll, keeping the grid",
          { { 20.0, true, period }, { 20.0, true, 2 * period }, { 20.0, false, 2 * period } } },

        { "a long stall: one tick, then the grid restarts from now",
          { { 1000.0, true, 1000.0 }, { 1001.0, false, 1000.0 }, { 1008.0, false, 1000.0 }, { 1008.4, true, 1000.0 + period } } },
    };

    for (const auto& [what, steps] : cases)
    {
        SCOPED_TRACE (what);
        GUITickClock clock (0.0);

        for (const auto& step : steps)
        {
            SCOPED_TRACE (step.now);
            EXPECT_EQ (clock.tickIsDue (step.now), step.ticks);
            EXPECT_DOUBLE_EQ (clock.getLastTickMs(), step.lastTickAfter);
        }
    }
}

//==============================================================================
namespace
{
    struct HolderDeletedAtShutdown : juce::DeletedAtShutdown
    {
        explicit HolderDeletedAtShutdown (bool& deletedFlag) : deleted (deletedFlag) {}
        ~HolderDeletedAtShutdown() override  { deleted = true; }

        bool& deleted;
        CountingTimer timer;
    };
}

TEST (GUITimerShutdownTest, ATimerDestroyedAfterTheClockAtShutdownDoesNotBringItBack)
{
    bool holderDeleted = false;
    int callsBeforeShutdown = 0;

    {
        juce::ScopedJuceInitialiser_GUI framework;
        ASSERT_EQ (GUITimerManager::getInstanceWithoutCreating(), nullptr);

        // Created before the clock, so deleted after it at shutdown, its timer still running.
        auto* holder = new HolderDeletedAtShutdown (holderDeleted);
        holder->timer.startTimer (10);
        ASSERT_NE (GUITimerManager::getInstanceWithoutCreating(), nullptr);

        testsupport::runMessageLoopUntil ([&] { return holder->timer.calls > 0; });

        callsBeforeShutdown = holder->timer.calls;
    }

    EXPECT_GT (callsBeforeShutdown, 0);
    EXPECT_TRUE (holderDeleted);

    auto* recreated = GUITimerManager::getInstanceWithoutCreating();
    EXPECT_EQ (recreated, nullptr);
    delete recreated;
}

//==============================================================================
namespace
{
    struct RecordingListener : SafeChangeListener
    {
        RecordingListener (std::string& sharedLog, char n) : log (sharedLog), name (n) {}

        void safeChangeListenerCallback (SafeChangeBroadCaster* source) override
        {
            log += name;
            sources.push_back (source);

            if (onChange)
                onChange();
        }

        std::string& log;
        const char name;
        std::vector<SafeChangeBroadCaster*> sources;
        std::function<void()> onChange;
    };

    using SafeChangeBroadCasterTest = GUITimerTest;
}

TEST_F (SafeChangeBroadCasterTest, SignalsFromAnotherThreadBetweenTwoTicksGiveEachListenerOneCallback)
{
    std::string log;
    RecordingListener first (log, '1'), second (log, '2'), removed (log, 'x');

    SafeChangeBroadCaster broadcaster;
    broadcaster.addChangeListener (&first);
    broadcaster.addChangeListener (&removed);
    broadcaster.addChangeListener (&second);
    broadcaster.addChangeListener (&first);
    broadcaster.removeChangeListener (&removed);

    runMessageLoop (50);
    EXPECT_EQ (log, "");

    // The message thread dispatches nothing until the sender is done, so all three
    // signals fall between the same two ticks.
    std::thread sender ([&]
    {
        for (int i = 0; i < 3; ++i)
            broadcaster.sendChangeMessage();
    });
    sender.join();

    runMessageLoopUntil ([&] { return log.size() >= 2; });
    runMessageLoop (50);   // time for any extra delivery to show up

    EXPECT_EQ (log, "12");
    EXPECT_EQ (first.sources, std::vector<SafeChangeBroadCaster*> { &broadcaster });
    EXPECT_EQ (second.sources, std::vector<SafeChangeBroadCaster*> { &broadcaster });
}

TEST_F (SafeChangeBroadCasterTest, TheSharedTimerExistsExactlyWhileABroadcasterExists)
{
    EXPECT_EQ (SafeChangeBroadCaster::getSharedTimer(), nullptr);

    auto first = std::make_unique<SafeChangeBroadCaster>();
    auto* timer = SafeChangeBroadCaster::getSharedTimer();
    ASSERT_NE (timer, nullptr);
    EXPECT_TRUE (timer->isTimerRunning());

    {
        SafeChangeBroadCaster second;
        EXPECT_EQ (SafeChangeBroadCaster::getSharedTimer(), timer);
    }

    EXPECT_EQ (SafeChangeBroadCaster::getSharedTimer(), timer);

    first.reset();
    EXPECT_EQ (SafeChangeBroadCaster::getSharedTimer(), nullptr);

    SafeChangeBroadCaster again;
    ASSERT_NE (SafeChangeBroadCaster::getSharedTimer(), nullptr);
    EXPECT_TRUE (SafeChangeBroadCaster::getSharedTimer()->isTimerRunning());
}

TEST_F (SafeChangeBroadCasterTest, ListenersMayDeleteBroadcastersWhileChangesAreDelivered)
{
    std::string log;
    auto earlier = std::make_unique<SafeChangeBroadCaster>();
    auto later = std::make_unique<SafeChangeBroadCaster>();

    RecordingListener deletesEarlier (log, 'd'), afterTheDeletion (log, 'x'), deletesLater (log, 'L');
    deletesEarlier.onChange = [&] { earlier.reset(); };
    deletesLater.onChange = [&] { later.reset(); };   // the last broadcaster: takes the shared timer with it

    earlier->addChangeListener (&deletesEarlier);
    earlier->addChangeListener (&afterTheDeletion);
    later->addChangeListener (&deletesLater);

    earlier->sendChangeMessage();
    later->sendChangeMessage();
    runMessageLoopUntil ([&] { return later == nullptr; });
    runMessageLoop (50);

    // The later broadcaster's change survives the earlier one's deletion.
    EXPECT_EQ (log, "dL");
    EXPECT_EQ (earlier, nullptr);
    EXPECT_EQ (later, nullptr);
    EXPECT_EQ (SafeChangeBroadCaster::getSharedTimer(), nullptr);
}

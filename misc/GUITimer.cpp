#include "misc/GUITimer.h"

GUITimer::~GUITimer()
{
    stopTimer();
}

void GUITimer::startTimer (int /*intervalMs*/)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (running)
        return;

    running = true;
    GUITimerManager::getInstance()->registerTimer (this);
}

void GUITimer::stopTimer()
{
    if (! running)
        return;

    JUCE_ASSERT_MESSAGE_THREAD

    running = false;

    // A running timer always has a manager: the manager stops its timers when it is
    // deleted at shutdown, so a timer destroyed after it never gets here and never
    // creates it again.
    if (auto* manager = GUITimerManager::getInstanceWithoutCreating())
        manager->unregisterTimer (this);
}

//==============================================================================
bool GUITickClock::tickIsDue (double nowMs) noexcept
{
    const auto sinceLastTick = nowMs - lastTickMs;

    if (sinceLastTick > resyncAfterMs)
    {
        lastTickMs = nowMs;
        return true;
    }

    if (sinceLastTick > periodMs)
    {
        lastTickMs += periodMs;
        return true;
    }

    return false;
}

//==============================================================================
/**
    One walk over the registered timers, covering the timers registered when it
    began. Unregistering a timer moves the cursor and the end of every pass in
    progress, so a stopped (perhaps deleted) timer is never reached; timers started
    during the pass land beyond its end and wait for the next one, so no timer is
    called twice in a pass.
*/
struct GUITimerManager::Pass
{
    explicit Pass (GUITimerManager& m)
        : manager (m), end (m.timers.size()), outer (m.innermostPass)
    {
        manager.innermostPass = this;
    }

    ~Pass()
    {
        manager.innermostPass = outer;
    }

    GUITimerManager& manager;
    int next = 0;
    int end;
    Pass* const outer;

    JUCE_DECLARE_NON_COPYABLE (Pass)
};

GUITimerManager* GUITimerManager::instance = nullptr;

GUITimerManager::GUITimerManager()
    : juce::Thread ("GUITimersManager"),
      clock (juce::Time::getMillisecondCounterHiRes())
{
    addChangeListener (this);

    // The clock must keep its pace while the machine is busy: the framework's old
    // scale put this at 8 out of 10, which is "high" today.
    startThread (juce::Thread::Priority::high);
}

GUITimerManager::~GUITimerManager()
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (innermostPass == nullptr);

    stopThread (-1);
    removeChangeListener (this);

    // Timers outliving the manager (destroyed later at shutdown) must find themselves
    // stopped, or stopping them would look for a manager again.
    for (auto* timer : timers)
        timer->running = false;

    timers.clear();

    if (instance == this)
        instance = nullptr;
}

GUITimerManager* GUITimerManager::getInstance()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (instance == nullptr)
        instance = new GUITimerManager();

    return instance;
}

GUITimerManager* GUITimerManager::getInstanceWithoutCreating() noexcept
{
    return instance;
}

void GUITimerManager::run()
{
    clock.reset (juce::Time::getMillisecondCounterHiRes());

    while (! threadShouldExit())
    {
        // Waiting rather than sleeping lets stopThread wake the thread at once.
        wait (1);

        if (clock.tickIsDue (juce::Time::getMillisecondCounterHiRes()))
            sendChangeMessage();
    }
}

void GUITimerManager::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    jassert (source == this);
    juce::ignoreUnused (source);

    callTimers();
}

void GUITimerManager::handleMessage (const juce::Message&)
{
    callTimers();
}

void GUITimerManager::registerTimer (GUITimer* timer)
{
    jassert (! timers.contains (timer));
    timers.add (timer);
}

void GUITimerManager::unregisterTimer (GUITimer* timer)
{
    const int index = timers.indexOf (timer);

    if (index < 0)
        return;

    timers.remove (index);

    for (auto* pass = innermostPass; pass != nullptr; pass = pass->outer)
    {
        if (index < pass->next)
            --pass->next;

        if (index < pass->end)
            --pass->end;
    }
}

void GUITimerManager::callTimers()
{
    JUCE_ASSERT_MESSAGE_THREAD

    Pass pass (*this);

    while (pass.next < pass.end)
        timers.getUnchecked (pass.next++)->timerCallback();
}

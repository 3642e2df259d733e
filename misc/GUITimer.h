#pragma once

#include <juce_events/juce_events.h>

/**
    A periodic callback on the message thread for GUI objects.

    Every started GUITimer is driven by one shared clock (GUITimerManager) rather
    than by a framework timer of its own: all of them are called in one pass, in the
    order they were started, about 120 times a second.

    Construction, destruction, startTimer and stopTimer belong to the message thread.
*/
class GUITimer
{
public:
    GUITimer() = default;

    /** Stops the timer: a destroyed timer is never called again. */
    virtual ~GUITimer();

    /** The periodic work, called on the message thread at every tick while started. */
    virtual void timerCallback() = 0;

    /** Starts the timer; does nothing if it is already started.

        All GUI timers tick at the shared rate, so the interval is ignored. It is kept
        so that code moved over from juce::Timer reads the same.
    */
    void startTimer (int intervalMs);

    /** Stops the timer; does nothing if it is not started. */
    void stopTimer();

    bool isTimerRunning() const noexcept     { return running; }

private:
    friend class GUITimerManager;

    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (GUITimer)
};

//==============================================================================
/**
    Decides when the GUI clock ticks, given the current time in milliseconds.

    Each tick is placed one period after the previous one rather than one period
    after the moment it was noticed, so a clock thread that wakes a little late
    catches up and the rate does not drift. After a long stall (a suspended machine,
    a debugger, a starved thread) catching up would mean a burst of ticks at the
    polling rate, so once the clock has fallen too far behind it starts again from
    the current time instead.
*/
class GUITickClock
{
public:
    static constexpr double periodMs = 1000.0 / 120.0;

    /** Beyond this much time since the last tick the clock resynchronises instead of
        catching up: a few periods absorb ordinary scheduling jitter. */
    static constexpr double resyncAfterMs = 4.0 * periodMs;

    explicit GUITickClock (double nowMs) noexcept   : lastTickMs (nowMs) {}

    void reset (double nowMs) noexcept              { lastTickMs = nowMs; }

    /** Returns true if a tick is due at nowMs, and counts it as done. */
    bool tickIsDue (double nowMs) noexcept;

    double getLastTickMs() const noexcept           { return lastTickMs; }

private:
    double lastTickMs;
};

//==============================================================================
/**
    The shared clock behind GUITimer.

    A background thread measures the periods on the high-resolution clock and posts
    one change message per period; the framework merges change messages that are
    still pending, so a busy message thread sees one pass however many periods went
    by. The registered timers are called on the message thread, which is the only
    thread that touches them, so they need no lock.

    There is at most one instance. It is created on the first start of a timer and
    deleted with the framework's DeletedAtShutdown objects; timers still running
    then are stopped by it, so their later destruction does not bring it back.
*/
class GUITimerManager  : public juce::Thread,
                         public juce::MessageListener,
                         public juce::ChangeBroadcaster,
                         public juce::ChangeListener,
                         public juce::DeletedAtShutdown
{
public:
    ~GUITimerManager() override;

    /** The manager, created (and its clock started) on the first call. Message thread only. */
    static GUITimerManager* getInstance();

    /** The manager, or nullptr if there is none (never started, or already shut down). */
    static GUITimerManager* getInstanceWithoutCreating() noexcept;

    /** The clock thread: posts a change message at every tick. */
    void run() override;

    /** Calls every registered timer. The source is always this manager. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Calls every registered timer, like a change message. */
    void handleMessage (const juce::Message& message) override;

private:
    friend class GUITimer;

    struct Pass;

    GUITimerManager();

    void registerTimer (GUITimer* timer);
    void unregisterTimer (GUITimer* timer);
    void callTimers();

    // Written by the constructor before the thread starts, then by the thread only.
    GUITickClock clock;

    // In registration order; not owned.
    juce::Array<GUITimer*> timers;

    // The passes in progress, innermost first (a callback running a modal loop nests them).
    Pass* innermostPass = nullptr;

    static GUITimerManager* instance;

    JUCE_DECLARE_NON_COPYABLE (GUITimerManager)
};

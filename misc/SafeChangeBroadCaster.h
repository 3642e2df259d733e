#pragma once

#include "misc/GUITimer.h"

#include <atomic>

class SafeChangeBroadCaster;
class SafeChangeBroadCasterTimer;

/** Receives the changes of a SafeChangeBroadCaster, on the message thread. */
class SafeChangeListener
{
public:
    virtual ~SafeChangeListener() = default;

    virtual void safeChangeListenerCallback (SafeChangeBroadCaster* source) = 0;
};

//==============================================================================
/**
    A change broadcaster that any thread may signal without locking or posting.

    sendChangeMessage only raises a flag; one GUI timer shared by all broadcasters
    looks at the flags at every GUI tick and calls the listeners on the message
    thread. Several signals between two ticks therefore give one callback.

    Everything except sendChangeMessage belongs to the message thread.
*/
class SafeChangeBroadCaster
{
public:
    SafeChangeBroadCaster();
    virtual ~SafeChangeBroadCaster();

    /** Adds a listener, unless it is already there. */
    void addChangeListener (SafeChangeListener* listener);

    void removeChangeListener (SafeChangeListener* listener);

    /** Marks a change for the listeners. Lock-free and callable from any thread. */
    void sendChangeMessage() noexcept;

    /** The timer shared by all broadcasters, or nullptr while no broadcaster exists. */
    static SafeChangeBroadCasterTimer* getSharedTimer() noexcept;

private:
    friend class SafeChangeBroadCasterTimer;

    /** Calls the listeners if a change was signalled since the last call. */
    void deliverPendingChange();

    juce::Array<SafeChangeListener*> listeners;
    std::atomic<int> pending { 0 };

    static SafeChangeBroadCasterTimer* sharedTimer;
    static int numBroadcasters;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeBroadCaster)
    JUCE_DECLARE_NON_COPYABLE (SafeChangeBroadCaster)
};

//==============================================================================
/**
    The GUI timer that delivers the changes of every SafeChangeBroadCaster. It runs
    from its construction to its destruction; the broadcasters create and delete it.
*/
class SafeChangeBroadCasterTimer  : public GUITimer
{
public:
    SafeChangeBroadCasterTimer();
    ~SafeChangeBroadCasterTimer() override;

    /** Visits the broadcasters in registration order and delivers their pending changes. */
    void timerCallback() override;

private:
    friend class SafeChangeBroadCaster;

    // Not owned.
    juce::Array<SafeChangeBroadCaster*> broadcasters;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SafeChangeBroadCasterTimer)
    JUCE_DECLARE_NON_COPYABLE (SafeChangeBroadCasterTimer)
};

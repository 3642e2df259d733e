#include "misc/SafeChangeBroadCaster.h"

SafeChangeBroadCasterTimer* SafeChangeBroadCaster::sharedTimer = nullptr;
int SafeChangeBroadCaster::numBroadcasters = 0;

SafeChangeBroadCaster::SafeChangeBroadCaster()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (sharedTimer == nullptr)
        sharedTimer = new SafeChangeBroadCasterTimer();

    sharedTimer->broadcasters.add (this);
    ++numBroadcasters;
}

SafeChangeBroadCaster::~SafeChangeBroadCaster()
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (sharedTimer != nullptr && numBroadcasters > 0);

    sharedTimer->broadcasters.removeFirstMatchingValue (this);

    if (--numBroadcasters == 0)
    {
        delete sharedTimer;
        sharedTimer = nullptr;
    }
}

void SafeChangeBroadCaster::addChangeListener (SafeChangeListener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (listener != nullptr);

    listeners.addIfNotAlreadyThere (listener);
}

void SafeChangeBroadCaster::removeChangeListener (SafeChangeListener* listener)
{
    JUCE_ASSERT_MESSAGE_THREAD

    listeners.removeFirstMatchingValue (listener);
}

void SafeChangeBroadCaster::sendChangeMessage() noexcept
{
    pending.store (1);
}

SafeChangeBroadCasterTimer* SafeChangeBroadCaster::getSharedTimer() noexcept
{
    return sharedTimer;
}

void SafeChangeBroadCaster::deliverPendingChange()
{
    if (pending.exchange (0) == 0)
        return;

    // A listener may remove other listeners or delete this broadcaster. The listeners
    // present when the change was picked up are called, less any removed meanwhile.
    const auto recipients = listeners;
    const juce::WeakReference<SafeChangeBroadCaster> self (this);

    for (auto* listener : recipients)
    {
        if (self == nullptr)
            return;

        if (listeners.contains (listener))
            listener->safeChangeListenerCallback (this);
    }
}

//==============================================================================
SafeChangeBroadCasterTimer::SafeChangeBroadCasterTimer()
{
    startTimer (20);
}

SafeChangeBroadCasterTimer::~SafeChangeBroadCasterTimer()
{
    stopTimer();
}

void SafeChangeBroadCasterTimer::timerCallback()
{
    // A listener may delete broadcasters, and deleting the last one deletes this timer.
    // The live array is walked by index: a broadcaster skipped because an earlier one
    // went away keeps its pending flag and is served at the next tick.
    const juce::WeakReference<SafeChangeBroadCasterTimer> self (this);

    for (int i = 0; i < broadcasters.size(); ++i)
    {
        broadcasters.getUnchecked (i)->deliverPendingChange();

        if (self == nullptr)
            return;
    }
}

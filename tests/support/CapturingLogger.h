/*
 * Collects logged messages in a list behind one lock, so that threads may log while a test reads,
 * searches or empties it; the current logger is swapped on construction and destruction, so nested
 * instances must end in reverse order.
 */
#pragma once

#include <juce_core/juce_core.h>

/**
    Captures what is written to JUCE's logger while it exists, and puts the
    previous logger back when it goes.
*/
class CapturingLogger : public juce::Logger
{
public:
    CapturingLogger()   : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override                                      { juce::Logger::setCurrentLogger (previous); }

    juce::StringArray getLines() const
    {
        /* The returned copy is made while the lock is held, so messages logged later do not change
           it. */
        const juce::ScopedLock sl (lock);
        return lines;
    }

    bool contains (const juce::String& text) const
    {
        const juce::ScopedLock sl (lock);

        for (auto& line : lines)
            if (line.contains (text))
                return true;

        return false;
    }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        lines.clear();
    }

protected:
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

private:
    juce::Logger* previous;
    juce::CriticalSection lock;
    juce::StringArray lines;
};

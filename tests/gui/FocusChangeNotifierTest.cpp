/*
 * Checks that a focus change reaches registered listeners as a pair of old and new component
 * before the notify call returns. The recording listener stores each pair and then runs an
 * optional callback, which lets a test change the listener list from inside a notification. The
 * list is static state reached through FocusChangeNotifier, and the listeners live on the test's
 * stack, so a test has to remove those still registered before it returns.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"

#include "gui/OxRenderer/Source/OxRenderer/FocusChangeNotifier.h"

#include <functional>
#include <utility>
#include <vector>

namespace
{
    class FocusChangeNotifierTest : public testsupport::GuiTest {};

    struct RecordingListener : public FocusChangeListenerEx
    {
        void globalFocusChanged (juce::Component*) override {}

        void globalFocusChangedFromToSync (juce::Component* from, juce::Component* to) override
        {
            changes.push_back ({ from, to });

            // Runs after the pair is stored, so a listener that removes itself here has still
            // recorded the change that triggered it.
            if (onChange != nullptr)
                onChange();
        }

        std::vector<std::pair<juce::Component*, juce::Component*>> changes;
        std::function<void()> onChange;
    };
}

TEST_F (FocusChangeNotifierTest, EveryRegisteredListenerHearsBothEndsAtOnceUntilRemoved)
{
    juce::Component a, b;
    RecordingListener first, second, third;

    FocusChangeNotifier::addFocusChangeListener (&first);
    FocusChangeNotifier::addFocusChangeListener (&second);
    FocusChangeNotifier::addFocusChangeListener (&third);

    // A listener may take itself off the list while being told.
    second.onChange = [&] { FocusChangeNotifier::removeFocusChangeListener (&second); };

    FocusChangeNotifier::notifyFocusChange (&a, &b);
    FocusChangeNotifier::notifyFocusChange (&b, nullptr);

    using Changes = std::vector<std::pair<juce::Component*, juce::Component*>>;
    EXPECT_EQ (first.changes, (Changes { { &a, &b }, { &b, nullptr } }));
    EXPECT_EQ (second.changes, (Changes { { &a, &b } }));
    EXPECT_EQ (third.changes, first.changes);

    FocusChangeNotifier::removeFocusChangeListener (&first);
    FocusChangeNotifier::notifyFocusChange (&a, &b);
    EXPECT_EQ (first.changes.size(), 2u);
    // The third listener heard a to b, b to null and a to b again; the first left after two.
    EXPECT_EQ (third.changes.size(), 3u);

    FocusChangeNotifier::removeFocusChangeListener (&third);
}

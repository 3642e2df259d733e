// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/gui_components/GuiComponentsTestKit.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PeerMouse.h"

#include "gui/components/TextInputComponent.h"

#include <optional>

namespace
{
    using TextInputTest = testkit::SlateGuiTest;

    /** The panel as a modal window of its own, its result kept when the modal state ends. */
    struct ModalPanel
    {
        // The panel, its window and the mouse are built before this body runs, so the panel can
        // take the keyboard focus right away. The callback holds the address of this object, which
        // is why a ModalPanel has to stay where it was created.
        ModalPanel()
        {
            panel.enterModalState (true, juce::ModalCallbackFunction::create ([this] (int r) { result = r; }));
        }

        ~ModalPanel()
        {
            // A test that stops at a failed assertion leaves the panel modal. Ending that state
            // here keeps it from blocking the input of the next test.
            if (panel.isCurrentlyModal())
                panel.exitModalState (-1);
        }

        /** Keys reach the window as the window system hands them over: to the component
            with the keyboard focus. */
        void press (const juce::KeyPress& key)
        {
            // Without a window there is no peer, and the key is dropped.
            if (auto* peer = panel.getPeer())
                peer->handleKeyPress (key);
        }

        void type (const juce::String& text)
        {
            for (auto c : text)
                press (juce::KeyPress ((int) c, 0, c));
        }

        void click (juce::Component& c)
        {
            // The mouse works in the panel's coordinates, so the button's centre is converted
            // before the click.
            const auto centre = panel.getLocalPoint (&c, c.getLocalBounds().getCentre());
            mouse.down (centre);
            mouse.up (centre);
        }

        // The result is delivered through the message loop, after the click or key has returned,
        // so it has to be waited for.
        bool waitForResult()        { return testsupport::runMessageLoopUntil ([this] { return result.has_value(); }); }
        bool waitForEditorFocus()   { return testsupport::runMessageLoopUntil ([this] { return panel.getEditor().hasKeyboardFocus (false); }); }

        // The panel comes first because the window and the mouse are built on it, and members go
        // in reverse order, so it outlives both.
        TextInputComponent panel;
        testkit::ScopedWindow window { panel, { 1100, 600, TextInputComponent::width, TextInputComponent::height } };
        testsupport::PeerMouse mouse { panel };
        // Empty until the callback runs. That tells "no result yet" from the result 0 that Cancel
        // and Escape give.
        std::optional<int> result;
    };
}

TEST_F (TextInputTest, ThePanelsPartsSitWhereTheyShouldAndTheEditorTakesTheFocus)
{
    ModalPanel modal;
    auto& panel = modal.panel;

    EXPECT_EQ (panel.getBounds().getWidth(), 168);
    EXPECT_EQ (panel.getBounds().getHeight(), 72);
    EXPECT_EQ (panel.getEditor().getBounds(), juce::Rectangle<int> (8, 8, 150, 24));
    EXPECT_EQ (panel.getOkButton().getBounds(), juce::Rectangle<int> (8, 40, 55, 24));
    EXPECT_EQ (panel.getCancelButton().getBounds(), juce::Rectangle<int> (80, 40, 80, 24));
    EXPECT_EQ (panel.getOkButton().getButtonText(), "OK");
    EXPECT_EQ (panel.getCancelButton().getButtonText(), "Cancel");
    EXPECT_FALSE (panel.getEditor().isMultiLine());
    EXPECT_TRUE (panel.getText().isEmpty());

    EXPECT_TRUE (modal.waitForEditorFocus()) << "the editor takes the focus by itself";

    // A one-pixel black frame around the panel.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    // The panel is 168 by 72, so (167, 71) is its last pixel; the other points are a corner and
    // the middles of the top and left edges.
    for (const auto p : { juce::Point<int> (0, 0), juce::Point<int> (167, 71), juce::Point<int> (84, 0), juce::Point<int> (0, 36) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), 0xff000000u) << p.x << "," << p.y;
}

TEST_F (TextInputTest, OkReturnCancelAndEscapeEndTheModalStateWithTheirResults)
{
    struct Case
    {
        const char* name;
        std::function<void (ModalPanel&)> finish;
        int result;
        const char* textAfter;
    };

    // Cancel and Escape share the result 0 but differ in the text: Cancel empties it, Escape
    // leaves what was typed.
    const Case cases[] =
    {
        { "OK",     [] (ModalPanel& m) { m.click (m.panel.getOkButton()); },                 1, "song" },
        { "Return", [] (ModalPanel& m) { m.press (juce::KeyPress (juce::KeyPress::returnKey)); }, 1, "song" },
        { "Cancel", [] (ModalPanel& m) { m.click (m.panel.getCancelButton()); },             0, "" },
        { "Escape", [] (ModalPanel& m) { m.press (juce::KeyPress (juce::KeyPress::escapeKey)); }, 0, "song" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        ModalPanel modal;
        // Keys go to the component with the focus. Typing before the editor has it would lose the
        // letters.
        ASSERT_TRUE (modal.waitForEditorFocus());
        modal.type ("song");
        ASSERT_EQ (modal.panel.getText(), "song");

        c.finish (modal);

        // Asserted, since the next line reads the optional's value.
        ASSERT_TRUE (modal.waitForResult());
        EXPECT_EQ (*modal.result, c.result);
        EXPECT_FALSE (modal.panel.isCurrentlyModal());
        EXPECT_EQ (modal.panel.getText(), c.textAfter);
    }
}

// The plugins rack under an X server, with two of the project's green "RackmereEditor"
// plugins: where the X server puts the editors' windows as the rack scrolls, and that
// the rack leaves no window behind when its editors are replaced or it goes.

#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/PluginEditorGuiTest.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "Source/PluginsRackComponent.h"
#include "tests/plugins/TestPluginFiles.h"
#include "tests/support/GeometryPrinting.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/XScreenshot.h"

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace
{

::Display* display()    { return juce::XWindowSystem::getInstance()->getDisplay(); }

::Window nativeWindowOf (const juce::Component& component)
{
    return (::Window) (juce::pointer_sized_uint) component.getWindowHandle();
}

/** Where the X server shows the window's top-left corner on the screen. */
juce::Point<int> screenPositionOf (::Window window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    x11->xSync (display(), False);

    int x = 0, y = 0;
    ::Window child = 0;
    x11->xTranslateCoordinates (display(), window, x11->xRootWindow (display(), x11->xDefaultScreen (display())),
                                0, 0, &x, &y, &child);
    return { x, y };
}

std::vector<::Window> childWindowsOf (::Window window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;
    std::vector<::Window> result;

    if (x11->xQueryTree (display(), window, &root, &parent, &children, &numChildren) != 0)
        result.assign (children, children + numChildren);

    if (children != nullptr)
        x11->xFree (children);

    return result;
}

/** Two instances of the green plugin and their editors; the editors go before the plugins. */
struct TwoEditorPlugins
{
    TwoEditorPlugins()
    {
        for (int i = 0; i < 2; ++i)
        {
            plugins.emplace_back (testplugins::instantiate (testplugins::vst2Plugin ("RackmereEditor")));

            if (plugins.back() != nullptr)
                editors.emplace_back (plugins.back()->createEditorIfNeeded());
        }
    }

    ~TwoEditorPlugins()
    {
        editors.clear();
        plugins.clear();
    }

    bool areReady() const
    {
        return editors.size() == 2 && editors[0] != nullptr && editors[1] != nullptr;
    }

    juce::Array<juce::AudioProcessorEditor*> editorList() const
    {
        juce::Array<juce::AudioProcessorEditor*> list;

        for (auto& editor : editors)
            list.add (editor.get());

        return list;
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
};

class PluginsRack : public testsupport::PluginEditorGuiTest
{
protected:
    void SetUp() override
    {
        testsupport::PluginEditorGuiTest::SetUp();

        if (IsSkipped())
            return;

        window = std::make_unique<juce::TopLevelWindow> ("rack", true);
        window->setBounds (700, 300, 420, 250);
        window->setVisible (true);
        windowsBefore = juce::TopLevelWindow::getNumTopLevelWindows();

        rack = std::make_unique<PluginsRackComponent> (window.get());
        window->addAndMakeVisible (*rack);
        rack->setBounds (window->getLocalBounds());
    }

    void TearDown() override
    {
        rack.reset();
        window.reset();

        testsupport::PluginEditorGuiTest::TearDown();
    }

    /** Where the X server shows each of the rack's editor windows. */
    std::vector<juce::Point<int>> editorWindowPositions() const
    {
        std::vector<juce::Point<int>> positions;

        for (auto& editorWindow : rack->getEditorWindows())
            positions.push_back (screenPositionOf (nativeWindowOf (*editorWindow)));

        return positions;
    }

    std::unique_ptr<juce::TopLevelWindow> window;
    std::unique_ptr<PluginsRackComponent> rack;
    int windowsBefore = 0;
};

TEST_F (PluginsRack, StacksTheEditorsAndAScrollMovesBothByItsAmount)
{
    TwoEditorPlugins plugins;
    ASSERT_TRUE (plugins.areReady());

    rack->setAudioProcessorEditors (plugins.editorList());
    ASSERT_EQ (rack->getEditorWindows().size(), 2u);
    EXPECT_EQ (rack->getEditorOffsets(), juce::Array<int> ({ 0, 100, 200 }));

    // The holder is a child window of the rack's window, the editors' windows children of the holder.
    const auto holder = nativeWindowOf (*rack->getHolderComponent());
    EXPECT_EQ (childWindowsOf (nativeWindowOf (*window)), std::vector<::Window> { holder });
    EXPECT_EQ (childWindowsOf (holder).size(), 2u);

    const auto windowTopLeft = screenPositionOf (nativeWindowOf (*window));
    const auto before = editorWindowPositions();
    ASSERT_EQ (before.size(), 2u);
    EXPECT_EQ (before[0], windowTopLeft);
    EXPECT_EQ (before[1], windowTopLeft + juce::Point<int> (0, 100));

    for (const int start : { 30, 75, 0 })
    {
        SCOPED_TRACE (start);
        rack->getScrollBar().setCurrentRange (start, 300.0, true);

        const auto expected = std::vector<juce::Point<int>> { windowTopLeft + juce::Point<int> (0, -start),
                                                              windowTopLeft + juce::Point<int> (0, 100 - start) };
        std::vector<juce::Point<int>> positions;
        EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { positions = editorWindowPositions(); return positions == expected; },
                                                       3000));
        EXPECT_EQ (positions, expected);

        if (start == 30)
        {
            testsupport::runMessageLoopUntil ([] { return false; }, 300);   // let the plugins draw
            testsupport::keepScreenshot (testsupport::captureScreenArea (window->getScreenBounds()), "plugins_rack_scrolled");
        }
    }

    // Moving the rack's window, or the rack in it, takes the holder and the editors along,
    // keeping their sizes.
    window->setTopLeftPosition (740, 330);
    rack->setTopLeftPosition (10, 20);
    const auto rackTopLeft = screenPositionOf (nativeWindowOf (*window)) + juce::Point<int> (10, 20);
    const auto expected = std::vector<juce::Point<int>> { rackTopLeft, rackTopLeft + juce::Point<int> (0, 100) };
    std::vector<juce::Point<int>> positions;
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { positions = editorWindowPositions(); return positions == expected; },
                                                   3000));
    EXPECT_EQ (positions, expected);
    EXPECT_EQ (rack->getHolderComponent()->getBounds(), juce::Rectangle<int> (10, 20, 400, 250));
    EXPECT_EQ (rack->getEditorWindows()[1]->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 200, 100));
}

TEST_F (PluginsRack, NewEditorsReplaceTheWindowsAndTheRackLeavesNoWindowBehind)
{
    TwoEditorPlugins plugins;
    ASSERT_TRUE (plugins.areReady());

    rack->setAudioProcessorEditors (plugins.editorList());
    const auto holder = nativeWindowOf (*rack->getHolderComponent());
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore + 3);   // holder and two editors

    rack->setAudioProcessorEditors ({ plugins.editors[1].get() });
    ASSERT_EQ (rack->getEditorWindows().size(), 1u);
    EXPECT_EQ (rack->getEditorOffsets(), juce::Array<int> ({ 0, 100 }));
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore + 2);
    EXPECT_EQ (childWindowsOf (holder).size(), 1u);

    // The editor left out is the plugin's, untouched, and no longer in any window.
    EXPECT_EQ (plugins.editors[0]->getParentComponent(), nullptr);
    EXPECT_EQ (plugins.editors[0]->getWidth(), 200);
    EXPECT_EQ (plugins.editors[1]->getParentComponent(), rack->getEditorWindows()[0].get());
    EXPECT_EQ (screenPositionOf (nativeWindowOf (*rack->getEditorWindows()[0])),
               screenPositionOf (nativeWindowOf (*window)));

    rack.reset();
    testsupport::runMessageLoopUntil ([] { return false; }, 100);

    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windowsBefore);
    EXPECT_TRUE (childWindowsOf (nativeWindowOf (*window)).empty());
    EXPECT_EQ (plugins.editors[1]->getParentComponent(), nullptr);
}

} // namespace

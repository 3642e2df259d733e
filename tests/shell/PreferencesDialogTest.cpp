// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

// X error handling and screenshots are declared through the framework's X11 headers.
#include "tests/support/GuiTest.h"
#include "tests/support/XScreenshot.h"

#include "tests/shell/ShownMainWindow.h"

#include "Source/AboutComponent.h"
#include "Source/MultiMidiSelectorComponent.h"
#include "Source/PreferencesAudioMidiTab.h"
#include "Source/PreferencesComponent.h"
#include "audio/plugins/plugin_scanner/PluginScannerComponent.h"
#include "tests/support/InMemoryMidiBackend.h"

#include <vector>

namespace
{
    using testsupport::runMessageLoopUntil;

    /** Dialogs of the main window, opened as their commands open them. */
    class HostDialogs : public shelltest::ShownMainWindow
    {
    protected:
        void TearDown() override
        {
            // The observer is static and may hold references to a test's locals. A failed ASSERT
            // leaves the test early, so it is cleared here too, before the base takes the window
            // down.
            SettingsFiles::writeObserverForTests() = nullptr;
            ShownMainWindow::TearDown();
        }

        // Dereferences without a check, so the main component must already have its preferences.
        PreferencesComponent& preferences() const   { return *main().getPreferences(); }
        PreferencesAudioMidiTab& audioMidiTab() const   { return preferences().getAudioMidiTab(); }

        juce::DialogWindow& showPreferences()
        {
            main().showPreferences();
            // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
            // void. The wait ends when the window is showing, not merely created.
            EXPECT_TRUE (runMessageLoopUntil ([this] { auto* d = main().getPreferencesWindow(); return d != nullptr && d->isShowing(); }));
            return *main().getPreferencesWindow();
        }

        /** The escape key, as the window system hands it to the dialog's window. */
        static void pressEscape (juce::Component& dialog)
        {
            // On failure this leaves the helper only; the calling test goes on.
            ASSERT_NE (dialog.getPeer(), nullptr);
            dialog.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        }

        static juce::Image shotOf (juce::Component& component)
        {
            component.repaint();
            // The condition is never true, so this simply runs the message loop for 300 ms. The
            // picture is taken from the screen, so the repaint must have got there first.
            runMessageLoopUntil ([] { return false; }, 300);
            return testsupport::captureScreenArea (component.getScreenBounds());
        }

        /** The bounds of the pixels near the colour, in the image's coordinates. */
        static juce::Rectangle<int> areaOfColour (const juce::Image& image, juce::Colour colour, int tolerance,
                                                  juce::Rectangle<int> within)
        {
            juce::Rectangle<int> area;
            bool any = false;
            // Keeps each pixel read inside the image. If the two areas don't meet, or no pixel
            // matches, the result is an empty rectangle.
            within = within.getIntersection (image.getBounds());

            for (int y = within.getY(); y < within.getBottom(); ++y)
            {
                for (int x = within.getX(); x < within.getRight(); ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    // Each channel is compared on its own. With white and a tolerance of 40, a
                    // pixel passes when red, green and blue are all at least 215, which lets in
                    // the lighter edge pixels of smoothed text.
                    if (std::abs (p.getRed() - colour.getRed()) <= tolerance
                        && std::abs (p.getGreen() - colour.getGreen()) <= tolerance
                        && std::abs (p.getBlue() - colour.getBlue()) <= tolerance)
                    {
                        // A pixel counts as a 1 by 1 rectangle, so the union includes both ends:
                        // matches at x 3 and x 7 give a width of 5. Gaps inside the area don't
                        // show in the result.
                        const juce::Rectangle<int> pixel (x, y, 1, 1);
                        area = any ? area.getUnion (pixel) : pixel;
                        any = true;
                    }
                }
            }

            return area;
        }
    };

    bool listsDevice (MultiMidiSelectorComponent& rows, const juce::String& name)
    {
        // Only the first combo box of the column is searched, by item index from 0 and not by item
        // id. The name must match exactly.
        auto* box = rows.getComboBox (0);
        for (int i = 0; i < box->getNumItems(); ++i)
            if (box->getItemText (i) == name)
                return true;
        return false;
    }

    // Looks at direct children only, not deeper ones. Classes derived from Type count as well.
    template <typename Type>
    int countChildrenOfType (juce::Component& parent)
    {
        int count = 0;
        for (auto* child : parent.getChildren())
            count += dynamic_cast<Type*> (child) != nullptr ? 1 : 0;
        return count;
    }
}

TEST_F (HostDialogs, PreferencesShowTheirTabsAtTheirSizeAndLayoutAndClosingWritesThem)
{
    auto& dialog = showPreferences();
    EXPECT_EQ (dialog.getName(), "Preferences");
    EXPECT_EQ (dialog.getContentComponent(), &preferences());
    EXPECT_EQ (dialog.getBackgroundColour(), juce::Colour (0xff303030));
    EXPECT_TRUE (dialog.isCurrentlyModal());
    EXPECT_TRUE (dialog.isResizable());
    EXPECT_EQ (countChildrenOfType<juce::ResizableCornerComponent> (dialog), 0);
    EXPECT_EQ (preferences().getWidth(), 1000);
    EXPECT_EQ (preferences().getHeight(), 735);

    // Centred on the main component, as far as the screen allows.
    const auto mainCentre = main().getScreenBounds().getCentre();
    const auto dialogCentre = dialog.getScreenBounds().getCentre();
    // Halving odd sizes rounds, so the two centres may differ by a pixel.
    EXPECT_LE (std::abs (mainCentre.x - dialogCentre.x), 1);
    EXPECT_LE (std::abs (mainCentre.y - dialogCentre.y), 1);

    auto& tabs = preferences().getTabs();
    EXPECT_EQ (tabs.getBounds(), preferences().getLocalBounds());
    EXPECT_EQ (tabs.getOrientation(), juce::TabbedButtonBar::TabsAtTop);
    EXPECT_EQ (tabs.getTabBarDepth(), 30);
    EXPECT_EQ (tabs.getTabNames(), juce::StringArray ({ "Audio/MIDI", "Plugins" }));
    EXPECT_EQ (tabs.getTabBackgroundColour (0), juce::Colour (118, 118, 118));
    EXPECT_EQ (tabs.getTabBackgroundColour (1), juce::Colour (118, 118, 118));
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
    EXPECT_EQ (tabs.getTabContentComponent (0), &audioMidiTab());
    EXPECT_NE (dynamic_cast<PluginScannerComponent*> (tabs.getTabContentComponent (1)), nullptr);

    // The first start renders on every core.
    auto& tab = audioMidiTab();
    EXPECT_TRUE (tab.getMultiThreadedToggle().getToggleState());
    EXPECT_EQ (tab.getMultiThreadedToggle().getButtonText(), "Multithreaded Rendering");
    EXPECT_EQ (tab.getRescanButton().getButtonText(), "Rescan MIDI Devices");
    EXPECT_EQ (tab.getAudioGroup().getText(), "Audio");
    EXPECT_EQ (tab.getMidiGroup().getText(), "MIDI");

    const int w = tab.getWidth();
    auto* inputs = preferences().getMultiMidiSelectorComponent (true);
    auto* outputs = preferences().getMultiMidiSelectorComponent (false);
    ASSERT_NE (inputs, nullptr);
    ASSERT_NE (outputs, nullptr);
    EXPECT_TRUE (inputs->isInputSelector());
    EXPECT_FALSE (outputs->isInputSelector());

    // The groups keep 10 pixels to each side, hence w - 20. Their contents sit 16 further in, at x
    // 26, hence w - 52, and the inputs start 16 below the top of the MIDI group: 250 + 16 = 266.
    // The rescan button ends at w - 174 + 140, which is 34 pixels from the right edge.
    const std::vector<std::pair<juce::Component*, juce::Rectangle<int>>> layout {
        { &tab.getAudioGroup(),            { 10, 10, w - 20, 220 } },
        { &tab.getMidiGroup(),             { 10, 250, w - 20, 430 } },
        // The framework's selector takes the height its controls need (188 on some
        // devices); the switch follows its bottom.
        { &tab.getDeviceSelector(),        { 26, 26, w - 52, tab.getDeviceSelector().getHeight() } },
        { &tab.getMultiThreadedToggle(),   { 22, tab.getDeviceSelector().getBottom() - 10, w - 52, 20 } },
        { inputs,                          { 26, 266, w - 52, 168 } },
        { outputs,                         { 26, 456, w - 52, 168 } },
        { &tab.getRescanButton(),          { w - 174, 644, 140, 20 } },
    };
    for (auto& [component, bounds] : layout)
    {
        EXPECT_EQ (component->getBounds(), bounds) << component->getName() << " " << component->getBounds().toString();
        EXPECT_TRUE (component->isShowing());
    }

    // The note on the clock, drawn in its grey from (40, 645) on, left-aligned.
    const auto shot = shotOf (dialog);
    ASSERT_TRUE (shot.isValid());
    keepScreenshot (shot, "preferences");

    // The picture covers the whole dialog, while the note's place is given in the tab's
    // coordinates. This offset moves the search area into the picture, and is taken off again in
    // the checks below.
    const auto tabOrigin = tab.getScreenPosition() - dialog.getScreenPosition();
    const auto noteArea = areaOfColour (shot, juce::Colour (PreferencesAudioMidiTab::clockNoteColour), 12,
                                        PreferencesAudioMidiTab::clockNoteArea().translated (tabOrigin.x, tabOrigin.y)
                                            .withWidth (600));
    EXPECT_NEAR (noteArea.getX() - tabOrigin.x, 40, 3) << noteArea.toString();
    // The ink of the letters starts a little below the top of the text area, so 648 is expected
    // rather than 645.
    EXPECT_NEAR (noteArea.getY() - tabOrigin.y, 648, 4) << noteArea.toString();
    EXPECT_GT (noteArea.getWidth(), 400) << "one long line of text";

    // Escape closes it; the preferences stay, and the file is written.
    std::vector<juce::String> written;
    // Set only now, so files written while the window started don't count. The names are kept in
    // order, and the wait below ends when prefs.xml is the latest one.
    SettingsFiles::writeObserverForTests() = [&] (const juce::File& f) { written.push_back (f.getFileName()); };
    pressEscape (dialog);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main().getPreferencesWindow() == nullptr; }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! written.empty() && written.back() == "prefs.xml"; }));
    // Cleared before written goes out of scope, since the observer refers to it.
    SettingsFiles::writeObserverForTests() = nullptr;
    // The dialog only shows the preferences and does not own them: closing it leaves the same
    // object, hidden.
    EXPECT_EQ (main().getPreferences(), &preferences());
    EXPECT_FALSE (preferences().isShowing());

    const auto saved = SettingsFiles::read (settings.file ("prefs.xml"));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "AudioMidiPreferences");
    EXPECT_TRUE (saved->getBoolAttribute ("multithreaded_rendering"));

    // A second time it opens again, holding the same preferences; asked once more
    // while open, it stays one dialog. The window then closes with it open.
    auto& again = showPreferences();
    EXPECT_EQ (again.getContentComponent(), &preferences());
    main().showPreferences();
    EXPECT_EQ (main().getPreferencesWindow(), &again);
}

TEST_F (HostDialogs, TheSwitchComesFromTheSavedFile)
{
    struct Case { const char* prefs; bool on; };

    // A missing file and a missing attribute differ: with no file the switch is on, but a file
    // without the attribute turns it off. Otherwise the saved value decides.
    for (const auto& c : { Case { nullptr, true },
                           Case { "<AudioMidiPreferences bpm=\"120\"/>", false },
                           Case { "<AudioMidiPreferences multithreaded_rendering=\"1\"/>", true },
                           Case { "<AudioMidiPreferences multithreaded_rendering=\"0\"/>", false } })
    {
        // The old window goes before the file is replaced, so the new one starts from exactly the
        // file of this case.
        window.reset();
        settings.file ("prefs.xml").deleteFile();
        // The saved format has a line of plain text between the XML declaration and the root
        // element. The case with value 1 shows that the attribute is still found behind it.
        if (c.prefs != nullptr)
            settings.write ("prefs.xml", juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\nPreferences\n") + c.prefs);
        openWindow();

        showPreferences();
        EXPECT_EQ (audioMidiTab().getMultiThreadedToggle().getToggleState(), c.on) << (c.prefs != nullptr ? c.prefs : "no file");
        EXPECT_EQ (preferences().isMultiThreadedRenderingActive(), c.on);
    }
}

// The switch and the rescan button both read the MIDI devices again into both columns.
TEST_F (HostDialogs, ClickingTheSwitchOrRescanReadsTheMidiDevicesIntoBothColumns)
{
    // A main component whose MIDI devices live in memory.
    window.reset();
    // The window goes first and the managers after it. The window opened below then starts with
    // new managers, at a time when the in-memory backend is already in place.
    MidiInputExManager::deleteInstance();
    MidiOutputExManager::deleteInstance();
    InMemoryMidiBackend backend;
    backend.addInput ("Keys");
    backend.addOutput ("Synth");
    openWindow();
    showPreferences();

    auto& inputs = *preferences().getMultiMidiSelectorComponent (true);
    auto& outputs = *preferences().getMultiMidiSelectorComponent (false);
    ASSERT_TRUE (listsDevice (inputs, "Keys"));
    ASSERT_FALSE (listsDevice (inputs, "Pads"));

    // The two buttons have different classes, and a braced list needs one type, so both are cast
    // to their common base.
    for (auto* button : { static_cast<juce::Button*> (&audioMidiTab().getMultiThreadedToggle()),
                          static_cast<juce::Button*> (&audioMidiTab().getRescanButton()) })
    {
        SCOPED_TRACE (button->getButtonText());
        // Compared after two clicks. The rescan button must not change the rendering at all, and
        // the switch must return to where it was.
        const bool switchBefore = preferences().isMultiThreadedRenderingActive();

        backend.addInput ("Pads");
        backend.addOutput ("Drums");
        // No message loop runs between the click and the checks: the periodic comparison
        // of the device lists cannot be what finds them.
        click (*button);
        EXPECT_TRUE (listsDevice (inputs, "Pads"));
        EXPECT_TRUE (listsDevice (outputs, "Drums"));

        backend.removeInput ("Pads");
        backend.removeOutput ("Drums");
        // The second click must also drop devices that have gone, not just add new ones.
        click (*button);
        EXPECT_FALSE (listsDevice (inputs, "Pads"));
        EXPECT_FALSE (listsDevice (outputs, "Drums"));

        // Two clicks on the switch bring it back; the rendering follows it.
        EXPECT_EQ (preferences().isMultiThreadedRenderingActive(), switchBefore);
        EXPECT_EQ (audioMidiTab().getMultiThreadedToggle().getToggleState(), switchBefore);
    }

    auto& toggle = audioMidiTab().getMultiThreadedToggle();
    // The loop clicked the switch an even number of times, so it is still on as at the first
    // start. This single click must turn it off, which the paired clicks could not show.
    click (toggle);
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_FALSE (preferences().isMultiThreadedRenderingActive());

    // The backend is a local of this test, so the window and both managers must be gone before it
    // is destroyed.
    window.reset();
    MidiInputExManager::deleteInstance();
    MidiOutputExManager::deleteInstance();
}

TEST_F (HostDialogs, AboutBoxShowsThePictureWithTheVersionLine)
{
    main().showAbout();
    ASSERT_TRUE (runMessageLoopUntil ([this] { auto* d = main().getAboutWindow(); return d != nullptr && d->isShowing(); }));
    auto& dialog = *main().getAboutWindow();
    EXPECT_EQ (dialog.getName(), "About");
    EXPECT_EQ (dialog.getBackgroundColour(), juce::Colour (0xff404040));
    EXPECT_FALSE (dialog.isResizable());
    EXPECT_TRUE (dialog.isCurrentlyModal());

    auto* about = dynamic_cast<AboutComponent*> (dialog.getContentComponent());
    ASSERT_NE (about, nullptr);
    const auto picture = loadImage ("about_box.png");
    // 4 is the width of the placeholder used when there is no picture, so anything larger means
    // the picture was really loaded.
    ASSERT_GT (picture.getWidth(), 4) << "the built archive has the picture";
    EXPECT_EQ (about->getWidth(), picture.getWidth());
    EXPECT_EQ (about->getHeight(), picture.getHeight());

    const auto shot = shotOf (*about);
    ASSERT_TRUE (shot.isValid());
    keepScreenshot (shot, "about_box");

    // The version line: white, centred in the box below y 40, as wide as its text.
    const int w = about->getWidth(), h = about->getHeight();
    // The area leaves out the frame: one column at each side and the bottom row, as 40 + (h - 41)
    // ends at h - 1.
    const auto text = areaOfColour (shot, juce::Colours::white, 40, { 1, 40, w - 2, h - 41 });
    ASSERT_FALSE (text.isEmpty());
    const auto expectedWidth = juce::Font().getStringWidthFloat ("Version 1.5.0.4 (32 Bit)");
    EXPECT_NEAR ((float) text.getWidth(), expectedWidth, 4.0f) << text.toString();
    EXPECT_NEAR (text.getCentreX(), w / 2, 2) << text.toString();
    // The middle of the part below y 40: a box 200 high would have its text centred at 40 + 160 /
    // 2 = 120.
    EXPECT_NEAR (text.getCentreY(), 40 + (h - 40) / 2, 3) << text.toString();

    // The frame shows on the left, right and bottom edges only.
    const juce::Colour frame (AboutComponent::frameColour);
    // Each strip is one pixel thick. The area of the matches is as long as the strip only if the
    // frame colour is found at both of its ends.
    EXPECT_EQ (areaOfColour (shot, frame, 2, { 0, 0, 1, h }).getHeight(), h);
    EXPECT_EQ (areaOfColour (shot, frame, 2, { w - 1, 0, 1, h }).getHeight(), h);
    EXPECT_EQ (areaOfColour (shot, frame, 2, { 0, h - 1, w, 1 }).getWidth(), w);
    // The corner pixels belong to the side edges and are left out. Some pixels of the picture may
    // happen to have the frame's colour, so the limit is half the width rather than zero.
    EXPECT_LT (areaOfColour (shot, frame, 2, { 1, 0, w - 2, 1 }).getWidth(), w / 2);

    // Escape closes it, and the box goes with it; so does the dialog's close button.
    juce::Component::SafePointer<juce::Component> aboutAlive (about);
    pressEscape (dialog);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return main().getAboutWindow() == nullptr && aboutAlive == nullptr; }));

    main().showAbout();
    ASSERT_TRUE (runMessageLoopUntil ([this] { auto* d = main().getAboutWindow(); return d != nullptr && d->isShowing(); }));
    ASSERT_NE (main().getAboutWindow()->getCloseButton(), nullptr);
    click (*main().getAboutWindow()->getCloseButton());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return main().getAboutWindow() == nullptr; }));
}

TEST_F (HostDialogs, WithoutThePictureTheAboutBoxIsThePlaceholder)
{
    // createTempFile only picks an unused name; the directory comes into being with its subfolders
    // on the next line.
    const auto emptyBundle = juce::File::createTempFile ("bundle");
    emptyBundle.getChildFile ("Contents/Resources").createDirectory();
    setBundleFolderOverride (emptyBundle);
    // An archive that is already open would still supply the picture. Closing it makes the next
    // load look in the empty bundle.
    closeResourceArchiveForTests();

    {
        // Lives in its own block, so the component is gone before the archive is closed and the
        // directory deleted.
        AboutComponent about;
        EXPECT_EQ (about.getWidth(), 4);
        EXPECT_EQ (about.getHeight(), 4);
        // Painting clips the line to the tiny box.
        const auto image = about.createComponentSnapshot (about.getLocalBounds());
        EXPECT_EQ (image.getWidth(), 4);
    }

    // Closed again so that nothing found, or not found, in the empty bundle stays in use once the
    // directory is gone.
    closeResourceArchiveForTests();
    emptyBundle.deleteRecursively();
}

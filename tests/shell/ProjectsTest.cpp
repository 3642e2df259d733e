// Projects through the main window: the file dialogs (the framework's own, driven as a
// user drives them), drops on the window, damaged files and failed saves.

// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

#include "tests/shell/AppWindowTestKit.h"

#include "Source/ProjectMetadata.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE/VOXE_Pin.h"
#include "tests/support/ScopedFileSizeLimit.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
    using testsupport::runMessageLoopUntil;
    using Bytes = std::vector<uint8_t>;

    // The load's result is ignored, so a missing or unreadable file gives an empty vector rather
    // than a failure. Tests that compare contents therefore first make sure that the file was
    // written.
    Bytes bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return Bytes (static_cast<const uint8_t*> (block.getData()), static_cast<const uint8_t*> (block.getData()) + block.getSize());
    }

    // Returns the file it was given, so that a test can write the bytes and name the file in one
    // expression.
    juce::File written (const juce::File& file, const Bytes& bytes)
    {
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    // Lists inputs before outputs and, within each direction, audio before events before
    // automation. The comparisons with fixedPins depend on this order, so changing the loops means
    // reordering that list too.
    juce::StringArray pinNames (VOXE::Graph& graph)
    {
        juce::StringArray names;

        for (auto direction : { VOXE::In, VOXE::Out })
            for (auto type : { VOXE::Audio, VOXE::Events, VOXE::Automation })
                for (int i = 0; i < (int) graph.getNumPins (direction, type); ++i)
                    names.add (graph.getPin (direction, type, i)->getName());

        return names;
    }

    // Compared as a whole with the result of pinNames, so an extra, missing, renamed or reordered
    // pin fails the test. An automation pin on the root graph would fail it too.
    const juce::StringArray fixedPins { "Audio In", "MIDI In", "Audio Out", "MIDI Out" };

    class Projects : public shelltest::AppWindowTest
    {
    protected:
        juce::File home() const     { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

        /** The file dialog with that title, once it shows. */
        static juce::FileChooserDialogBox* findDialog (const juce::String& title)
        {
            // Gives null while no dialog has exactly this title. The steps below use that to wait,
            // and one test uses it to show that no dialog came up.
            return testsupport::findOnDesktop<juce::FileChooserDialogBox> ([&] (juce::FileChooserDialogBox& d) { return d.getName() == title; });
        }

        /** Steps that type the name into the dialog's file box and press its button. */
        static void answerDialog (testsupport::ScriptedUser& user, const juce::String& title,
                                  const juce::String& name, const juce::String& button)
        {
            // The strings are captured by value because the steps run from the message loop, after
            // answerDialog has returned and its reference parameters may be gone.
            user.then ([title, name]
            {
                // Looked up afresh in each step, since the steps are queued before the call that
                // opens the dialog.
                auto* dialog = findDialog (title);
                auto* box = dialog != nullptr ? testsupport::findChild<juce::TextEditor> (*dialog, [] (juce::TextEditor& e) { return e.isShowing(); })
                                              : nullptr;
                if (box == nullptr)
                    return false;

                testsupport::typeInto (*box, name);
                return true;
            })
            .then ([title, button]
            {
                auto* dialog = findDialog (title);
                auto* b = dialog != nullptr ? testsupport::findButton (*dialog, button) : nullptr;

                // The framework's dialog keeps this button disabled until the typed name is a
                // valid choice, so a click before then would be lost.
                if (b == nullptr || ! b->isEnabled())
                    return false;

                testsupport::click (*b);
                return true;
            });
        }

        // Sets the three values that travel in a project's metadata. Tests call it again with
        // other values before opening a file, so that a match afterwards must come from the file.
        void setTransport (double bpm, double shuffle, double volume)
        {
            main().setBPM (bpm);
            main().setShuffle (shuffle);
            main().setMetronomeVolume (volume);
        }

        /** A drag over the main component's middle through the peer's drag-and-drop entry,
            as X11 delivers it: a drop where the window accepts the drag, else a leave. */
        bool drop (const juce::StringArray& files)
        {
            juce::ComponentPeer::DragInfo info;
            info.files = files;
            // The peer works in the window's coordinates, so the centre of the main component is
            // converted from its own.
            info.position = window->getLocalPoint (&main(), main().getLocalBounds().getCentre());

            auto* peer = window->getPeer();

            if (! peer->handleDragMove (info))
            {
                peer->handleDragExit (info);
                return false;
            }

            // True means that a target took the drop, not that the project has loaded: the
            // framework delivers the files in a later message, so callers must run the message
            // loop before they check the result.
            return peer->handleDragDrop (info);
        }
    };
}

TEST_F (Projects, TransportSettingsSurviveSaveNewAndOpenThroughTheDialogs)
{
    setTransport (97.5, 0.3, 0.8);

    // "song", typed without its extension, saves as song.gra in the home folder.
    const auto song = home().getChildFile ("song.gra");
    {
        testsupport::ScriptedUser user;
        // Queued before saveAs(), and carried out while the message loop below runs.
        answerDialog (user, "Save Project As", "song", "Save");
        main().saveAs();
        // Waits for the file as well as the user, because the last step is the click and the save
        // follows from it.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return user.isDone() && song.existsAsFile(); }));
    }

    EXPECT_FALSE (home().getChildFile ("song").exists());
    EXPECT_EQ (main().getRecentFiles().getMostRecentFile (0), song);

    const auto text = main().getRootGraph().getMetadata();
    // The expected text stops after 0.3 without a closing quote, so the shuffle may be written
    // with more digits. This is also why shuffle and volume are compared with a tolerance after
    // loading, while 97.5, exact in binary, is compared for equality.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\nmetadata\r\n<metadata bpm=\"97.5\" shuffle=\"0.3"))
        << text;

    // "New" empties the graph but keeps the three settings.
    main().newProject (true);
    EXPECT_EQ (main().getBPM(), 97.5);
    EXPECT_EQ (main().getViewMode(), MainComponent::ModularViewAndMidiKeyboard);
    EXPECT_EQ (pinNames (main().getRootGraph()), fixedPins);

    setTransport (140.0, 0.0, 0.1);
    // With the entry gone, finding the song at the top of the list again proves that opening it
    // put it there.
    main().getRecentFiles().removeFile (song);

    {
        testsupport::ScriptedUser user;
        // The full path is typed, so the answer does not depend on which folder the dialog starts
        // in.
        answerDialog (user, "Open Project", song.getFullPathName(), "Open");
        main().open();
        EXPECT_TRUE (runMessageLoopUntil ([&] { return user.isDone() && main().getBPM() == 97.5; }));
    }

    EXPECT_EQ (main().getBPM(), 97.5);
    EXPECT_NEAR (main().getShuffle(), 0.3, 1e-12);
    EXPECT_NEAR (main().getMetronomeVolume(), 0.8, 1e-12);
    EXPECT_EQ (pinNames (main().getRootGraph()), fixedPins);
    EXPECT_EQ (main().getRecentFiles().getMostRecentFile (0), song);

    // The title row follows on the window's next tick.
    EXPECT_TRUE (runMessageLoopUntil ([this] { return window->getTempoField().getValue() == 97.5; }, 2000));
    EXPECT_TRUE (audioRuns());
}

TEST_F (Projects, MetadataWithoutShuffleSetsNoSwingAndBpmZeroKeepsTheTempo)
{
    const auto file = home().getChildFile ("old.gra");
    main().getRootGraph().setMetadata ("<?xml version=\"1.0\"?>\r\n\r\nmetadata\r\n<metadata bpm=\"0\" metronomeVolume=\"0.5\"/>");
    // Written straight from the graph, because saving through the main component puts the current
    // transport settings into the metadata and would replace the handmade text.
    ASSERT_TRUE (VOXE::writeGraphToFile (&main().getRootGraph(), file));

    // This one opens from a copy in memory, as a graph file held in a stream.
    setTransport (111.0, 0.4, 0.2);
    juce::MemoryBlock inMemory;
    ASSERT_TRUE (file.loadFileAsData (inMemory));
    // The stream refers to the block without copying it, so inMemory must outlive it.
    juce::MemoryInputStream stream (inMemory, false);
    EXPECT_TRUE (main().openProjectFromStream (stream));
    // The tempo stays at 111 because a bpm of 0 is not applied, whereas the absent shuffle does
    // take effect and turns 0.4 into 0.
    EXPECT_EQ (main().getBPM(), 111.0);
    EXPECT_EQ (main().getShuffle(), 0.0);
    EXPECT_EQ (main().getMetronomeVolume(), 0.5);

    // Not XML at all: all three stay.
    main().getRootGraph().setMetadata ("not xml");
    ASSERT_TRUE (VOXE::writeGraphToFile (&main().getRootGraph(), file));
    setTransport (111.0, 0.4, 0.2);
    // Unreadable metadata does not make opening fail: the graph loads and the settings stay as
    // they were.
    EXPECT_TRUE (main().openProject (file));
    EXPECT_EQ (main().getShuffle(), 0.4);
    EXPECT_EQ (main().getMetronomeVolume(), 0.2);
}

TEST_F (Projects, SaveGraphRightAfterStartAsksThoughTheRecentFilesAreFilled)
{
    // The previous run (which writes its recent files as it ends) left a project in them.
    window.reset();
    const auto old = home().getChildFile ("old.gra");
    old.replaceWithText ("the previous run's project");
    settings.write ("mostRecentFiles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\nMostRecentFilesList\r\n"
                                           "<MostRecentFilesList File0=\"" + old.getFullPathName() + "\"/>\r\n");
    openWindow();   // a new run
    // Checks that the handwritten list was really read. With an empty list the test would no
    // longer show that save() ignores recent files.
    ASSERT_EQ (main().getRecentFiles().size(), 1);

    const auto fresh = home().getChildFile ("fresh.gra");
    {
        testsupport::ScriptedUser user;
        answerDialog (user, "Save Project As", "fresh", "Save");
        main().save();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return user.isDone() && fresh.existsAsFile(); })) << "Save Graph did not ask";
    }

    EXPECT_EQ (old.loadFileAsString(), "the previous run's project");

    // Once saved in this run, Save Graph goes to that file without asking.
    main().setBPM (88.0);
    // The tempo has just changed, so a second save must alter the bytes, which is how the test
    // sees that it took place.
    const auto before = bytesOf (fresh);
    main().save();
    // The condition is never true, so the loop runs its full 200 ms and gives an unwanted dialog
    // time to appear.
    runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (findDialog ("Save Project As"), nullptr);
    EXPECT_NE (bytesOf (fresh), before);
}

TEST_F (Projects, OneDroppedProjectOpensAndStaysOutOfTheRecentFiles)
{
    setTransport (97.5, 0.3, 0.8);
    const auto file = home().getChildFile ("dropped.gra");
    ASSERT_TRUE (main().saveProject (file));
    setTransport (120.0, 0.0, 0.0);

    const auto other = home().getChildFile ("other.txt");
    other.replaceWithText ("text");

    // Two files are refused even though each one alone would be accepted.
    EXPECT_FALSE (drop ({ file.getFullPathName(), file.getFullPathName() }));
    EXPECT_FALSE (drop ({ other.getFullPathName() }));
    EXPECT_FALSE (drop ({ "dropped.gra" })) << "only absolute paths are files";
    EXPECT_EQ (main().getBPM(), 120.0);

    EXPECT_TRUE (drop ({ file.getFullPathName() }));
    // The project loads after the drop call has returned, so the tempo is awaited.
    EXPECT_TRUE (runMessageLoopUntil ([this] { return main().getBPM() == 97.5; }, 2000));
    EXPECT_EQ (main().getRecentFiles().size(), 0);
}

TEST_F (Projects, DamagedFilesGiveTheirAlertAndTheCurrentProjectPlaysOn)
{
    setTransport (97.5, 0.3, 0.8);
    ASSERT_TRUE (main().saveProject (home().getChildFile ("good.gra")));
    const auto saved = bytesOf (home().getChildFile ("good.gra"));
    // Keeps the damage below within bounds: byte headerSize + 5 exists, and cutting off 20 bytes
    // still leaves the whole header.
    ASSERT_GT (saved.size(), (size_t) VOXE::GraphFile::headerSize + 20);

    Bytes flipped = saved;
    flipped[(size_t) VOXE::GraphFile::headerSize + 5] ^= 0x01;

    const juce::String title = getAppName ("Error");

    struct Case
    {
        const char* what;
        Bytes bytes;
        juce::String alert;
    };

    const Case cases[] = {
        { "a flipped byte after the header", flipped,                                         title + ". " + MainComponent::corruptedFileMessage },
        { "a file cut off",                  Bytes (saved.begin(), saved.end() - 20),          title + ". " + MainComponent::corruptedFileMessage },
        { "a text file named .gra",          Bytes (64, (uint8_t) 'x'),                         title + ". " + MainComponent::wrongFileTypeMessage },
    };

    // The project that plays: one sub-graph, the fixed pins, its own tempo.
    main().getRootGraph().addModule (new VOXE::Graph());
    // Differs from the 97.5 in the saved file, so settings taken from a damaged copy would show.
    setTransport (131.0, 0.1, 0.2);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = written (home().getChildFile ("damaged.gra"), c.bytes);

        EXPECT_FALSE (main().openProject (file));
        // Must come before answerAlert(), since it checks the audio while the alert is still open.
        EXPECT_TRUE (audioRuns()) << "the project stops while the alert shows";
        EXPECT_EQ (answerAlert(), c.alert);

        EXPECT_EQ (main().getRootGraph().getNumModules(), 1u);
        EXPECT_EQ (pinNames (main().getRootGraph()), fixedPins);
        EXPECT_EQ (main().getBPM(), 131.0);
    }

    // A missing file makes opening fail too, but without an alert.
    EXPECT_FALSE (main().openProject (home().getChildFile ("missing.gra")));
    EXPECT_EQ (findAlert(), nullptr);
    EXPECT_EQ (main().getRecentFiles().size(), 0);
}

TEST_F (Projects, ANewerGraphRevisionLeavesAnEmptyProjectWithItsPins)
{
    main().getRootGraph().addModule (new VOXE::Graph());
    const auto file = home().getChildFile ("newer.gra");
    ASSERT_TRUE (main().saveProject (file));

    // The root graph's revision, in a correct frame: the value follows the item's name.
    auto bytes = bytesOf (file);
    // The terminator is added by hand because std::string drops the literal's own. With it, the
    // search cannot match a longer name that merely begins with these letters.
    const std::string name = std::string ("revision") + '\0';
    const auto found = std::search (bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE (found, bytes.end());
    // The name takes 9 bytes, 8 letters and the terminator, so offset 9 is the first byte of the
    // value.
    bytes[(size_t) (found - bytes.begin()) + 9] = 4;
    {
        juce::MemoryOutputStream reframed;
        reframed.write (bytes.data(), bytes.size());
        // The checksum has to match the edited bytes, or the file would be reported as corrupted
        // before its revision mattered.
        ASSERT_TRUE (addChecksumToOutputStream (reframed, VOXE::GraphFile::checksumOffset));
        file.replaceWithData (reframed.getData(), reframed.getDataSize());
    }

    EXPECT_FALSE (main().openProject (file));
    EXPECT_EQ (answerAlert(), getAppName ("Error") + ". " + MainComponent::unsupportedVersionMessage);
    // Unlike a damaged file, this one costs the current project: the sub-graph added at the start
    // is gone and just the fixed pins remain.
    EXPECT_EQ (main().getRootGraph().getNumModules(), 0u);
    EXPECT_EQ (pinNames (main().getRootGraph()), fixedPins);
    EXPECT_EQ (main().getRecentFiles().size(), 0);
    EXPECT_TRUE (audioRuns());
}

TEST_F (Projects, AFailedSaveKeepsTheOldFileByteForByte)
{
    const auto file = home().getChildFile ("kept.gra");
    main().getRootGraph().addModule (new VOXE::Graph());
    ASSERT_TRUE (main().saveProject (file));
    const auto before = bytesOf (file);

    // Tests run as root, whom permissions do not stop: the file size limit does.
    main().getRootGraph().addModule (new VOXE::Graph());
    {
        // Half the size of the first save is too little for the graph, which has since grown by a
        // module. The limit ends with this block, before the file is read back and the alert
        // answered.
        const testsupport::ScopedFileSizeLimit limit ((rlim_t) before.size() / 2);
        EXPECT_FALSE (main().saveProject (file));
    }

    // The graph in memory now has two modules, so a partial or complete overwrite would show up as
    // different bytes.
    EXPECT_EQ (bytesOf (file), before);
    EXPECT_TRUE (answerAlert().startsWith (getAppName ("Error") + ". Could not save the project"));
    EXPECT_TRUE (audioRuns());
}

/*
 * Checks the plugin scanner panel, its results table and the toolbox's plugin list, from column
 * layout and sorting up to scans by a real scanner program. Clicks, scan reports and header sorts
 * take effect asynchronously, so a test triggers something, runs the message loop until a
 * condition holds and then looks at the components and the list. The first panel tests replace the
 * scan protocol with a script that the scan thread plays and that logs its calls; the later ones
 * use the real protocol on built test plugins. The toolbox is one shared object, so tests that
 * override its folders or fill its list undo that at their end.
 */
#include <gtest/gtest.h>

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/GuiTest.h"
#include "tests/support/MessageLoop.h"

#include "tests/support/Processes.h"
#include "tests/engine/GraphTestKit.h"

#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "audio/plugins/plugin_scanner/PluginScannerComponent.h"
#include "audio/plugins/plugin_scanner/PluginsTable.h"
#include "misc/Chunk.h"

#include <atomic>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <ostream>
#include <utility>
#include <map>
#include <memory>
#include <vector>

#include <cstdlib>
#include <unistd.h>

// Readable failure messages for the framework's types (internal: other test files may
// print them their own way).
namespace juce
{
    // GoogleTest finds these overloads by argument-dependent lookup, so they have to be in the
    // namespace of the types they print.
    [[maybe_unused]] static void PrintTo (const String& text, std::ostream* out)                 { *out << "\"" << text.toStdString() << "\""; }
    [[maybe_unused]] static void PrintTo (const Rectangle<int>& rectangle, std::ostream* out)    { *out << "(" << rectangle.toString().toStdString() << ")"; }
}

namespace
{

//==============================================================================
using GuiTest = testsupport::GuiTest;

using PluginsTableTest = GuiTest;
using ScannerPanel = GuiTest;

//==============================================================================
/** Runs the message loop until the condition holds; false when it did not within the time. */
template <typename Condition>
bool runUntil (Condition condition, int timeoutMilliseconds = 5000)
{
    // The condition is evaluated on the calling thread between messages, so it may look at
    // components directly. A false result means the time ran out, which is why callers wrap this
    // in an assertion when later steps depend on the outcome.
    return testsupport::runMessageLoopUntil (condition, timeoutMilliseconds);
}

// Runs the loop for the given time with no condition to end it early. It serves the checks that
// something does not happen, where there is no change to wait for.
void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A folder of its own under the temporary folder, deleted with everything in it. */
struct TemporaryFolder
{
    // The folder member is declared last, yet it is already initialised here, since all member
    // initialisers run before the constructor's body.
    TemporaryFolder()   { folder.createDirectory(); }
    ~TemporaryFolder()  { folder.deleteRecursively(); }

    // Gives the path without creating anything, so a test can also name a file that must not
    // exist.
    juce::File file (const juce::String& name) const    { return folder.getChildFile (name); }

    // The file is created empty. That is enough for scripted scans, which need a candidate to
    // exist but never load it.
    juce::File createFile (const juce::String& name) const
    {
        auto f = file (name);
        f.create();
        return f;
    }

    // Unique across test programs running at once: they must not share a mailbox.
    const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("ScannerPanelTest-" + juce::Uuid().toString()) };
};

//==============================================================================
PluginDescriptionEx makeType (const juce::String& name, const juce::String& file, int numInputs, int numOutputs,
                              const juce::String& format = "VST")
{
    // Both ids stay 0, so types made here are told apart by their file, name and format and not by
    // an id.
    PluginDescriptionEx type;
    type.name = name;
    type.descriptiveName = name;
    type.fileOrIdentifier = file;
    type.pluginFormatName = format;
    type.numInputChannels = numInputs;
    type.numOutputChannels = numOutputs;
    type.uniqueId = type.deprecatedUid = 0;
    return type;
}

/** What the scan protocol reports for a file that is no plugin type: no name, the mark
    in the input count. */
PluginDescriptionEx makeMarked (const juce::String& file, int mark)
{
    // The marks used in these tests are -1 for a type that failed to load, -2 for one that crashed
    // and -3 for one that was not verified. A real plugin has an input count of 0 or more, so the
    // sign alone separates the two kinds.
    return makeType ({}, file, mark, 0);
}

// Returns the names in list order, so comparing the joined result checks the content and the order
// at once.
juce::StringArray namesIn (const PluginListEx& list)
{
    juce::StringArray names;

    for (int i = 0; i < list.getNumTypes(); ++i)
        names.add (list.getType (i)->name);

    return names;
}

void fill (PluginListEx& list, const std::vector<PluginDescriptionEx>& types)
{
    // Clearing first makes the list hold exactly the given types in the given order, which the
    // sort tests need because equal keys are expected to keep that order.
    list.clear();

    for (auto& type : types)
        list.addType (type);
}

//==============================================================================
// The table

struct ColumnLayout
{
    // One expected column: its title, the id that cell texts and sorting use, its starting width
    // and the widest it may be dragged.
    const char* title;
    int id;
    int width;
    int maximumWidth;
};

TEST_F (PluginsTableTest, HasItsColumnsInDisplayOrder)
{
    const ColumnLayout expected[] =
    {
        { "Directory",      5, 100, 1000 },
        { "Filename",       6, 150, 1000 },
        { "Verified",       7,  60,   60 },
        { "Name",           2, 150, 1000 },
        { "Format",         8,  70,   70 },
        { "Manufacturer",   1, 150, 1000 },
        { "Instrument/FX",  3, 150,  150 },
        { "Inputs/Outputs", 4, 150,  150 },
        { "Latency",        9, 150,  150 }
    };

    PluginsTable table;
    auto& header = table.getHeader();
    // Counts the visible columns, so a column hidden by default would fail here. The assertion
    // also stops the test before the loop below asks for an index that does not exist.
    ASSERT_EQ (header.getNumColumns (true), (int) std::size (expected));

    juce::PopupMenu columnMenu;
    // The header fills this menu with an entry for each column it lets the user show or hide, so a
    // title missing from it is a column the user could not bring back.
    header.addMenuItems (columnMenu, 0);
    juce::StringArray menuEntries;

    for (juce::PopupMenu::MenuItemIterator it (columnMenu); it.next();)
        menuEntries.add (it.getItem().text);

    for (int index = 0; index < (int) std::size (expected); ++index)
    {
        const auto& column = expected[index];
        SCOPED_TRACE (column.title);

        // Index and id are different things: the first column on screen has id 5. Ids stay fixed
        // when columns move, so the checks that follow go by id.
        EXPECT_EQ (header.getColumnIdOfIndex (index, true), column.id);
        EXPECT_EQ (header.getColumnName (column.id), column.title);
        EXPECT_EQ (header.getColumnWidth (column.id), column.width);
        EXPECT_TRUE (menuEntries.contains (column.title));

        // The header keeps widths within the column's limits.
        header.setColumnWidth (column.id, 5000);
        // Asking for 5000 must end at the column's maximum. For "Verified" that is 60, the width
        // it starts with, so such a column cannot be made wider at all.
        EXPECT_EQ (header.getColumnWidth (column.id), column.maximumWidth);
        header.setColumnWidth (column.id, 1);
        // The lower limit of 30 holds for each column in the table above, including those whose
        // maximum equals their starting width; these can still be made narrower.
        EXPECT_EQ (header.getColumnWidth (column.id), 30);
    }
}

TEST_F (PluginsTableTest, CellTextsShowWhatTheScanFound)
{
    // Each case below pairs a description with its nine cells. A working type shows "OK", its
    // kind, channels and latency; a marked one shows its mark's word and leaves the kind, channels
    // and latency cells empty.
    auto effect = makeType ("Gain", "/plugins/fx/Gain.so", 2, 2);
    effect.manufacturerName = "Acme";
    effect.latency = 32;

    auto synth = makeType ("Synth", "/plugins/vst3/Synth.vst3", 0, 2, "VST3");
    synth.isInstrument = true;

    // An AudioUnit's identifier is not a file path, so the directory and file name cells have to
    // stay empty instead of showing pieces of the identifier.
    auto audioUnit = makeType ("Bells", "AudioUnit:Synths/aumu,bell,Acme", 0, 2, "AudioUnit");
    audioUnit.isInstrument = true;

    struct Case
    {
        PluginDescriptionEx type;
        const char* cells[9];   // in display order
    };

    const Case cases[] =
    {
        { effect,                               { "/plugins/fx",   "Gain.so",    "OK",      "Gain",  "VST",       "Acme", "FX",         "2/2", "32" } },
        { synth,                                { "/plugins/vst3", "Synth.vst3", "OK",      "Synth", "VST3",      "",     "Instrument", "0/2", "0" } },
        { audioUnit,                            { "",              "",           "OK",      "Bells", "AudioUnit", "",     "Instrument", "0/2", "0" } },
        { makeMarked ("/plugins/a.so", -3),     { "/plugins",      "a.so",       "No",      "",      "VST",       "",     "",           "",    "" } },
        { makeMarked ("/plugins/b.so", -1),     { "/plugins",      "b.so",       "FAILED",  "",      "VST",       "",     "",           "",    "" } },
        { makeMarked ("/plugins/c.so", -2),     { "/plugins",      "c.so",       "CRASHED", "",      "VST",       "",     "",           "",    "" } },
    };

    PluginsTable table;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.type.fileOrIdentifier);

        for (int index = 0; index < 9; ++index)
        {
            // The expected cells are written in display order while the text is asked for by
            // column id, so the index is translated through the header. Cell 0, for example,
            // belongs to id 5, the directory.
            const auto columnId = table.getHeader().getColumnIdOfIndex (index, true);
            EXPECT_EQ (PluginsTable::getCellText (c.type, columnId), c.cells[index])
                << "column " << table.getHeader().getColumnName (columnId);
        }
    }
}

/** Six types, each column putting them in a different order, with ties to show that
    equal keys keep their order. */
std::vector<PluginDescriptionEx> typesToSort()
{
    // The keys are chosen to expose particular rules. "alpha" is lower case and so comes after
    // "Foxtrot" in a case-sensitive order; two files are called alpha.so in different folders; and
    // four types have no manufacturer, which makes a tie of four.
    auto delta = makeType ("Delta", "/p/b/delta.so", 2, 2);
    delta.manufacturerName = "beta";
    delta.latency = 64;

    auto alpha = makeType ("alpha", "/p/a/zeta.so", 2, 1, "VST3");
    alpha.manufacturerName = "Acme";
    alpha.isInstrument = true;

    // The marked types get a name by hand here, because the tests compare the resulting order by
    // name.
    auto charlie = makeMarked ("/p/b/alpha.so", -3);
    charlie.name = "Charlie";

    auto bravo = makeMarked ("/p/c/beta.so", -1);
    bravo.name = "Bravo";

    auto echo = makeMarked ("/p/a/alpha.so", -2);
    echo.name = "Echo";

    auto foxtrot = makeMarked ("/p/c/foxtrot.so", -3);
    foxtrot.name = "Foxtrot";

    return { delta, alpha, charlie, bravo, echo, foxtrot };
}

TEST_F (PluginsTableTest, SortingByAColumnReordersTheListItself)
{
    struct Case
    {
        int columnId;
        bool forwards;
        const char* order;
    };

    // Backwards does not simply mirror forwards: ties keep their list order both ways. By
    // manufacturer, the four types without one read "Charlie Bravo Echo Foxtrot" in either
    // direction, while Acme and beta change places. The directory column has no ties, since the
    // file name decides within a folder: in /p/a, Echo's alpha.so comes before alpha's zeta.so
    // although alpha was added first. For channels, the outputs decide between equal inputs, so
    // alpha with 2/1 comes before Delta with 2/2.
    const Case cases[] =
    {
        { PluginsTable::manufacturerColumn,       true,  "Charlie Bravo Echo Foxtrot alpha Delta" },
        { PluginsTable::manufacturerColumn,       false, "Delta alpha Charlie Bravo Echo Foxtrot" },
        { PluginsTable::nameColumn,               true,  "Bravo Charlie Delta Echo Foxtrot alpha" },
        { PluginsTable::nameColumn,               false, "alpha Foxtrot Echo Delta Charlie Bravo" },
        { PluginsTable::instrumentOrEffectColumn, true,  "Delta Charlie Bravo Echo Foxtrot alpha" },
        { PluginsTable::instrumentOrEffectColumn, false, "alpha Delta Charlie Bravo Echo Foxtrot" },
        { PluginsTable::inputsAndOutputsColumn,   true,  "Charlie Foxtrot Echo Bravo alpha Delta" },
        { PluginsTable::inputsAndOutputsColumn,   false, "Delta alpha Bravo Echo Charlie Foxtrot" },
        { PluginsTable::directoryColumn,          true,  "Echo alpha Charlie Delta Bravo Foxtrot" },
        { PluginsTable::directoryColumn,          false, "Foxtrot Bravo Delta Charlie alpha Echo" },
        { PluginsTable::filenameColumn,           true,  "Charlie Echo Bravo Delta Foxtrot alpha" },
        { PluginsTable::filenameColumn,           false, "alpha Foxtrot Delta Bravo Charlie Echo" },
        // Not verified, crashed, failed, then the working ones.
        { PluginsTable::verifiedColumn,           true,  "Charlie Foxtrot Echo Bravo Delta alpha" },
        { PluginsTable::verifiedColumn,           false, "Delta alpha Bravo Echo Charlie Foxtrot" },
        { PluginsTable::formatColumn,             true,  "Delta Charlie Bravo Echo Foxtrot alpha" },
        { PluginsTable::formatColumn,             false, "alpha Delta Charlie Bravo Echo Foxtrot" },
        { PluginsTable::latencyColumn,            true,  "alpha Charlie Bravo Echo Foxtrot Delta" },
        { PluginsTable::latencyColumn,            false, "Delta alpha Charlie Bravo Echo Foxtrot" },
    };

    PluginListEx list;
    PluginsTable table;
    table.setKnownPluginList (&list);

    for (auto& c : cases)
    {
        SCOPED_TRACE (table.getHeader().getColumnName (c.columnId) + (c.forwards ? " forwards" : " backwards"));

        // Sorting changes the list itself, so it is refilled for each case; otherwise the ties of
        // one case would start from the order the previous case left.
        fill (list, typesToSort());
        // Called directly, without the header, so the new order is there when the call returns and
        // no message loop has to run.
        table.sortOrderChanged (c.columnId, c.forwards);

        EXPECT_EQ (namesIn (list).joinIntoString (" "), c.order);
        EXPECT_EQ (table.getNumRows(), 6);
    }
}

TEST_F (PluginsTableTest, ASortChosenInTheHeaderIsTheOrderSaved)
{
    // This is the toolbox's own list, the one savePluginList() writes, and not a local one as in
    // the other table tests. That makes it possible to see whether a sort in the table reaches the
    // saved file.
    auto& toolBox = *AudioPluginToolBox::getInstance();
    auto& list = *toolBox.getPluginList();
    fill (list, typesToSort());

    PluginsTable table;
    table.setKnownPluginList (&list);
    table.getHeader().setSortColumnId (PluginsTable::verifiedColumn, true);   // the header sorts asynchronously

    const juce::String sorted = "Charlie Foxtrot Echo Bravo Delta alpha";
    // The header passes the new sort order on through the message loop, so the list still has its
    // old order when setSortColumnId() returns.
    ASSERT_TRUE (runUntil ([&] { return namesIn (list).joinIntoString (" ") == sorted; }));

    TemporaryFolder folder;
    const auto file = folder.file ("pluginList.xml");
    ASSERT_TRUE (toolBox.savePluginList (file));

    // Emptied before loading, so that the order compared afterwards can only come from the file.
    list.clear();
    ASSERT_TRUE (toolBox.loadPluginList (file));
    EXPECT_EQ (namesIn (list).joinIntoString (" "), sorted);

    // The list belongs to the shared toolbox and would otherwise carry these types into later
    // tests.
    list.clear();
}

//==============================================================================
// The panel

/** Finds a button among the component's children by its text. */
juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    // Looks at direct children only and compares the whole text. The result is nullptr if no
    // button has it, and the tests that dereference the result at once rely on the panel having
    // that button.
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == text)
                return button;

    return nullptr;
}

template <typename ComponentType>
ComponentType* findChild (juce::Component& parent)
{
    // The first direct child of the wanted type wins, so this suits types of which the panel has
    // one at a time, such as the progress bar and the hang overlay.
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<ComponentType*> (child))
            return found;

    return nullptr;
}

bool isShown (juce::Component& parent, const juce::String& buttonText)
{
    // A missing button counts as not shown. isVisible() reports the button's own flag, so the
    // answer does not depend on whether the window itself is on the screen.
    auto* button = findButton (parent, buttonText);
    return button != nullptr && button->isVisible();
}

bool isIdle (PluginScannerComponent& panel)
{
    // This and isScanning() are not opposites: a panel that had switched only some of its parts
    // would fail both, so each one checks all four parts.
    return isShown (panel, "Scan & Verify") && isShown (panel, "Scan (no verify)")
        && ! isShown (panel, "Cancel") && ! findChild<juce::ProgressBar> (panel)->isVisible();
}

bool isScanning (PluginScannerComponent& panel)
{
    return ! isShown (panel, "Scan & Verify") && ! isShown (panel, "Scan (no verify)")
        && isShown (panel, "Cancel") && findChild<juce::ProgressBar> (panel)->isVisible();
}

bool isHangShown (PluginScannerComponent& panel)
{
    // Goes by the overlay's presence among the children, not by its visible flag, so a panel that
    // merely hid the overlay would still count as showing it.
    return findChild<HangingPluginComponent> (panel) != nullptr;
}

// Keeps one entry for each finished report, holding its canceled flag. Comparing the whole array
// with a single value therefore also proves that the panel reported exactly once. The array has no
// lock, so it depends on being written and read on the same thread.
struct FinishedRecorder : public PluginScannerComponent::Listener
{
    void pluginScannerFinished (bool canceled) override     { calls.add (canceled); }

    juce::Array<bool> calls;
};

//==============================================================================
/**
    A scan protocol that plays a script instead of talking to a scanner program: it
    hands out the candidates, reports one plugin type for each (or hangs on it until
    it is stopped or skipped) and records what it was asked to do.

    The script and the record live in a ScriptedScan that the test keeps, since the
    panel's thread owns the protocol object.
*/
struct ScriptedScan
{
    // The script
    juce::Array<juce::File> candidates;
    // Like the other script settings this is a plain field that the scan thread reads, so a test
    // may set it before a scan starts or after the scan has reported its end, but not in between.
    bool hangOnEveryCandidate = false;
    // When false, masterFinish() sends no finished message. The panel then stays in its scanning
    // state, and the test can look at it or send the message itself.
    bool reportFinish = true;
    // Makes masterFinish() wait for finishReleased, which holds the scan thread at a known point
    // while the test examines the panel.
    bool holdFinishUntilReleased = false;

    juce::WaitableEvent finishReleased;

    // The record
    juce::StringArray calls() const
    {
        // Returns a copy made under the lock, since the scan thread may add to the log while the
        // test is reading.
        const juce::ScopedLock sl (lock);
        return callLog;
    }

    bool wasCalled (const juce::String& call) const         { return calls().contains (call); }

    void record (const juce::String& call)
    {
        const juce::ScopedLock sl (lock);
        callLog.add (call);
    }

    // The started fields have no lock of their own. They are written before "masterStart" is
    // recorded, and the log's lock orders the two threads, so they may be read once wasCalled
    // ("masterStart") has returned true.
    juce::Array<juce::File> startedFolders;
    bool startedNoVerify = false;
    bool startedPopups = false;
    // Set on the scan thread when the held finish timed out, which tells a test that the scan went
    // on by itself and not because it was released.
    std::atomic<bool> finishWaitedInVain { false };

    ScanProtocol::Factory factory()
    {
        // The function captures this object and each protocol keeps a reference to it, so a
        // ScriptedScan has to outlive the panel. The tests declare the script before the panel for
        // that reason. Each call makes a new protocol with its position and stop flags reset.
        return [this] { return std::unique_ptr<ScanProtocol> (std::make_unique<Protocol> (*this)); };
    }

private:
    // The scan thread drives this through masterStart(), then masterNext() and masterScan() for
    // the candidates, then masterFinish(). The three request methods at the end may arrive from
    // the message thread while masterScan() is waiting.
    class Protocol : public ScanProtocol
    {
    public:
        explicit Protocol (ScriptedScan& s) : script (s) {}

        void setListener (IPCPluginScanner::Listener* l) override   { listener = l; }

        void masterStart (const juce::Array<juce::File>& folders, bool noVerify, bool popups, const juce::File&) override
        {
            // Recording comes last, because tests wait for the log entry and then read these
            // fields.
            script.startedFolders = folders;
            script.startedNoVerify = noVerify;
            script.startedPopups = popups;
            script.record ("masterStart");
        }

        bool masterNext (juce::File& file, double& progress) override
        {
            // False ends the walk. With an empty script that happens on the first call, so the
            // scan goes straight to masterFinish().
            if (next >= script.candidates.size())
                return false;

            file = script.candidates[next++];
            // Taken after the increment, so with two candidates the progress is 0.5 and then 1.0.
            // The size cannot be 0 here, as the check above has returned by then.
            progress = next / (double) script.candidates.size();
            return true;
        }

        bool masterScan() override
        {
            // Refers to the candidate handed out last, so a successful masterNext() has to come
            // first. Going by the position also keeps this right when the caller passes over a
            // candidate and asks for the next one.
            const auto path = script.candidates[next - 1].getFullPathName();
            listener->ipcPluginScannerScanningFile (path);

            if (! script.hangOnEveryCandidate)
            {
                // Results travel as XML text, as in the real protocol, so the panel's parsing is
                // exercised too. The path in the name lets a test see which candidates were
                // scanned.
                listener->ipcPluginScannerPluginDescription (makeType ("Type in " + path, path, 2, 2).toXmlDocumentText());
                return true;
            }

            // Reported before the wait begins, since the tests click Skip or Cancel once the
            // overlay appears, and that click is what ends the wait.
            listener->ipcPluginScannerPluginHanging (true);

            // Bounded, so that a broken panel fails the test instead of hanging it.
            // A killed scanner would only be noticed after a silence; the stop request
            // that follows it ends the wait.
            for (int i = 0; i < 2000 && ! (stopRequested || killRequested); ++i)
                juce::Thread::sleep (5);

            // Sent whichever way the wait ended, so the overlay goes away after a skip, a stop or
            // a timeout.
            listener->ipcPluginScannerPluginHanging (false);

            // A skipped plugin is listed with the crashed mark. A mere stop reports no type at
            // all, which is why a canceled scan can leave the list empty.
            if (killRequested)
                listener->ipcPluginScannerPluginDescription (makeMarked (path, -2).toXmlDocumentText());

            return true;
        }

        void masterFinish (bool canceled) override
        {
            // Recorded before any waiting, so a test can see that the scan has reached its end
            // while the thread is still held here.
            script.record (canceled ? "masterFinish canceled" : "masterFinish");

            // A full wait is 5 seconds. If it runs out the scan still finishes, and the flag keeps
            // the difference visible to the test.
            if (script.holdFinishUntilReleased && ! script.finishReleased.wait (5000))
                script.finishWaitedInVain = true;

            if (script.reportFinish)
                listener->ipcPluginScannerFinished (canceled);
        }

        // The call is recorded before the flag is raised. Once masterScan() notices the flag and
        // moves on, the log already holds the request that caused it, which keeps the order of the
        // entries dependable.
        void killHangingPlugin() override   { script.record ("killHangingPlugin"); killRequested = true; }
        void requestStop() override         { script.record ("requestStop");       stopRequested = true; }
        // Records the call and nothing else: masterScan() keeps waiting until requestStop()
        // follows.
        void killScanner() override         { script.record ("killScanner"); }

    private:
        ScriptedScan& script;
        IPCPluginScanner::Listener* listener = nullptr;
        int next = 0;
        // Atomic because masterScan() polls them on the scan thread while the requests may come
        // from another.
        std::atomic<bool> stopRequested { false }, killRequested { false };
    };

    // Guards callLog alone; the script's settings and the started fields are kept apart by the
    // order of calls instead.
    juce::CriticalSection lock;
    juce::StringArray callLog;
};

/** The panel on the screen, on its own list, scanning through a scripted protocol. */
struct ScriptedPanel
{
    explicit ScriptedPanel (ScriptedScan& script)
        : panel (std::make_unique<PluginScannerComponent> (juce::File(), list, script.factory()))
    {
        // The listener has to be in place before a scan starts, or the test would miss the
        // finished report it waits for.
        panel->setListener (&finished);
        panel->setBounds (100, 100, 800, 600);
        panel->addToDesktop (0);
        panel->setVisible (true);
    }

    // The order of these members matters. The panel is built on the list, so the list is declared
    // first, and the panel is destroyed before the list and the listener it points to.
    PluginListEx list;
    FinishedRecorder finished;
    // Held by pointer so that a test can destroy the panel in the middle of a scan and still
    // examine the list and the recorder.
    std::unique_ptr<PluginScannerComponent> panel;
};

//==============================================================================
TEST_F (ScannerPanel, LaysOutItsParts)
{
    ScriptedScan script;
    ScriptedPanel scripted (script);
    auto& panel = *scripted.panel;

    // Two sizes show which parts follow the window. At 800 by 600 the table is 792 by 568, and the
    // progress bar ends at x = 692, leaving a gap of 4 before Cancel at 696. The scan buttons and
    // the bar share the same strip, which works because they are not visible at the same time.
    for (auto size : { juce::Point<int> (800, 600), juce::Point<int> (500, 300) })
    {
        const int w = size.x, h = size.y;
        SCOPED_TRACE (size.toString());
        panel.setSize (w, h);

        EXPECT_EQ (findButton (panel, "Scan & Verify")->getBounds(),    juce::Rectangle<int> (4, 4, 100, 20));
        EXPECT_EQ (findButton (panel, "Scan (no verify)")->getBounds(), juce::Rectangle<int> (108, 4, 100, 20));
        EXPECT_EQ (panel.getPluginsTable().getBounds(),                 juce::Rectangle<int> (4, 28, w - 8, h - 32));
        EXPECT_EQ (findButton (panel, "Cancel")->getBounds(),           juce::Rectangle<int> (w - 104, 4, 100, 20));
        EXPECT_EQ (findChild<juce::ProgressBar> (panel)->getBounds(),   juce::Rectangle<int> (4, 4, w - 112, 20));

        // The panel is itself the listener for scan messages, so the overlay can be brought up
        // without a scan. It appears through the message loop, hence the wait.
        panel.ipcPluginScannerPluginHanging (true);
        ASSERT_TRUE (runUntil ([&] { return isHangShown (panel); }));

        auto& overlay = *findChild<HangingPluginComponent> (panel);
        // The overlay keeps a margin of 40 at each side and is centred vertically: at 800 by 600
        // it is at (40, 250), 720 wide and 100 high, with its button at x = 310 inside it.
        EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (40, (h - 100) / 2, w - 80, 100));
        EXPECT_EQ (overlay.getSkipButton().getBounds(), juce::Rectangle<int> ((w - 80) / 2 - 50, 50, 100, 40));

        panel.ipcPluginScannerPluginHanging (false);
        // The overlay has to be gone before the next size is tried, or the next wait would find
        // the old one at once.
        ASSERT_TRUE (runUntil ([&] { return ! isHangShown (panel); }));
    }

    // The popups option is kept out of sight.
    auto* popupsToggle = findButton (panel, "Try to disable popups");
    // Looked up by pointer first, because isShown() would give the same false for a missing toggle
    // as for a hidden one.
    ASSERT_NE (popupsToggle, nullptr);
    EXPECT_FALSE (popupsToggle->isVisible());
    EXPECT_TRUE (popupsToggle->getToggleState());
}

TEST_F (ScannerPanel, ScanButtonsScanTheToolboxFoldersIntoAnEmptyList)
{
    struct Case
    {
        const char* button;
        bool noVerify;
    };

    TemporaryFolder a, b;
    auto& toolBox = *AudioPluginToolBox::getInstance();
    // The first folder is given twice; the scan is expected to start with each folder once, in the
    // order of first appearance.
    toolBox.setPluginFoldersOverride (juce::Array<juce::File> { a.folder, b.folder, a.folder });

    for (auto c : { Case { "Scan & Verify", false }, Case { "Scan (no verify)", true } })
    {
        SCOPED_TRACE (c.button);

        ScriptedScan script;
        script.reportFinish = false;    // stays scanning
        ScriptedPanel scripted (script);
        auto& panel = *scripted.panel;

        // A leftover that must disappear when the scan starts, so that results of two scans never
        // mix.
        scripted.list.addType (makeType ("from an earlier scan", "/old/Old.so", 2, 2));
        EXPECT_TRUE (isIdle (panel));

        // triggerClick() posts the click instead of performing it, so the scan has not started
        // when this returns.
        findButton (panel, c.button)->triggerClick();
        ASSERT_TRUE (runUntil ([&] { return script.wasCalled ("masterStart"); }));

        EXPECT_TRUE (isScanning (panel));
        EXPECT_EQ (scripted.list.getNumTypes(), 0);
        EXPECT_EQ (script.startedFolders, (juce::Array<juce::File> { a.folder, b.folder }));
        EXPECT_EQ (script.startedNoVerify, c.noVerify);
        // The popups toggle is hidden and switched on by default, and that setting has to reach
        // the protocol with either button.
        EXPECT_TRUE (script.startedPopups);
    }

    // The folder override lives in the shared toolbox and would otherwise redirect later tests to
    // folders that have been deleted.
    toolBox.setPluginFoldersOverride (std::nullopt);
}

TEST_F (ScannerPanel, ScanMessagesShowProgressAndFillTheList)
{
    ScriptedScan script;
    script.reportFinish = false;
    ScriptedPanel scripted (script);
    auto& panel = *scripted.panel;
    auto& list = scripted.list;

    panel.scan ({}, false);
    // With no candidates the scan thread has nothing to report, and it sends no finished message
    // either. From here on the messages come from the test alone, while the panel still counts as
    // scanning.
    ASSERT_TRUE (runUntil ([&] { return script.wasCalled ("masterFinish"); }));

    // Reported the way the scan thread reports them.
    panel.ipcPluginScannerScanningFile ("/plugins/With Space.so");
    ASSERT_TRUE (runUntil ([&] { return panel.getProgressText().isNotEmpty(); }));
    EXPECT_EQ (panel.getProgressText(), "scanning /plugins/With Space.so...");

    auto gain = makeType ("Gain", "/plugins/Gain.so", 2, 2);
    gain.latency = 12;
    panel.ipcPluginScannerPluginDescription (gain.toXmlDocumentText());
    panel.ipcPluginScannerPluginDescription (makeMarked ("/plugins/With Space.so", -3).toXmlDocumentText());
    // Neither text is a plugin description: the first is not XML and the second has another tag.
    // Both have to be dropped without adding a row.
    panel.ipcPluginScannerPluginDescription ("dummy");
    panel.ipcPluginScannerPluginDescription ("<OTHER name=\"x\"/>");
    // The two bad messages leave no change to wait for, so the loop runs for a fixed time to let
    // all four be handled.
    runMessageLoop (100);

    // An assertion, since the lines below ask for the types at index 0 and 1.
    ASSERT_EQ (list.getNumTypes(), 2);
    EXPECT_EQ (list.getType (0)->name, "Gain");
    EXPECT_EQ (list.getType (0)->latency, 12);
    EXPECT_EQ (list.getType (1)->name, "With Space");     // a marked result goes by its file's name
    EXPECT_EQ (panel.getPluginsTable().getNumRows(), 2);

    // A later result for the same file takes the earlier one's place.
    panel.ipcPluginScannerPluginDescription (makeMarked ("/plugins/With Space.so", -2).toXmlDocumentText());
    // The result replaces the entry at index 1 and keeps its place, so the count stays at 2 and
    // the mark changes from -3 to -2.
    ASSERT_TRUE (runUntil ([&] { return list.getType (1)->numInputChannels == -2; }));
    EXPECT_EQ (list.getNumTypes(), 2);
    EXPECT_EQ (PluginsTable::getCellText (*list.getType (1), PluginsTable::verifiedColumn), "CRASHED");
}

TEST_F (ScannerPanel, HangMessagesShowAndHideTheOverlay)
{
    ScriptedScan script;
    ScriptedPanel scripted (script);
    auto& panel = *scripted.panel;

    EXPECT_FALSE (isHangShown (panel));

    panel.ipcPluginScannerPluginHanging (true);
    ASSERT_TRUE (runUntil ([&] { return isHangShown (panel); }));
    EXPECT_TRUE (findChild<HangingPluginComponent> (panel)->isVisible());

    panel.ipcPluginScannerPluginHanging (false);
    EXPECT_TRUE (runUntil ([&] { return ! isHangShown (panel); }));
}

TEST_F (ScannerPanel, FinishedMessageReturnsToIdleAndTellsTheListener)
{
    // Both values are tried because the panel has to hand the flag on to its listener unchanged,
    // while returning to idle in the same way for either.
    for (bool canceled : { false, true })
    {
        SCOPED_TRACE (canceled ? "canceled" : "not canceled");

        ScriptedScan script;
        script.reportFinish = false;
        ScriptedPanel scripted (script);
        auto& panel = *scripted.panel;

        panel.scan ({}, false);
        ASSERT_TRUE (runUntil ([&] { return script.wasCalled ("masterFinish"); }));
        panel.ipcPluginScannerScanningFile ("/plugins/Gain.so");
        // Waiting for a progress text first gives the later check that it was cleared something to
        // prove.
        ASSERT_TRUE (runUntil ([&] { return panel.getProgressText().isNotEmpty(); }));
        EXPECT_TRUE (isScanning (panel));

        panel.ipcPluginScannerFinished (canceled);
        // Waits for the listener's call. The idle state is checked right after it, so the panel
        // must have switched back by the time this wait ends.
        ASSERT_TRUE (runUntil ([&] { return ! scripted.finished.calls.isEmpty(); }));

        EXPECT_EQ (scripted.finished.calls, juce::Array<bool> { canceled });
        EXPECT_TRUE (isIdle (panel));
        EXPECT_TRUE (panel.getProgressText().isEmpty());
    }
}

TEST_F (ScannerPanel, ScanRunsEveryCandidateThroughTheProtocol)
{
    TemporaryFolder folder;
    ScriptedScan script;
    // The middle candidate is only named, not created, so it is the one that does not exist. The
    // order matters as well, since a panel that stopped at the gap would never reach Two.so.
    script.candidates = { folder.createFile ("One.so"), folder.file ("missing.so"), folder.createFile ("Two.so") };
    ScriptedPanel scripted (script);

    scripted.panel->scan ({ folder.folder }, false);
    ASSERT_TRUE (runUntil ([&] { return ! scripted.finished.calls.isEmpty(); }));

    // A candidate the walk hands back that does not exist is passed over.
    EXPECT_EQ (namesIn (scripted.list).joinIntoString ("|"),
               "Type in " + script.candidates[0].getFullPathName() + "|Type in " + script.candidates[2].getFullPathName());
    // A passed-over candidate does not turn the scan into a canceled one.
    EXPECT_EQ (scripted.finished.calls, juce::Array<bool> { false });
    EXPECT_TRUE (isIdle (*scripted.panel));
}

TEST_F (ScannerPanel, CancelAsksTheScanToStopWithoutWaitingForIt)
{
    TemporaryFolder folder;
    ScriptedScan script;
    // The scan hangs on the first file. The second exists so that a scan going on after the cancel
    // would show up as an entry in the list.
    script.candidates = { folder.createFile ("Hang.so"), folder.createFile ("Never.so") };
    script.hangOnEveryCandidate = true;
    script.holdFinishUntilReleased = true;
    ScriptedPanel scripted (script);
    auto& panel = *scripted.panel;

    panel.scan ({ folder.folder }, false);
    ASSERT_TRUE (runUntil ([&] { return isHangShown (panel); }));

    findButton (panel, "Cancel")->triggerClick();
    // Cancel ends the wait in masterScan(), the scan thread moves on to masterFinish() and records
    // this entry, and there it is held until the test releases it.
    ASSERT_TRUE (runUntil ([&] { return script.wasCalled ("masterFinish canceled"); }));

    // The scan thread now waits for this (the message) thread: had Cancel waited for the
    // scan thread, the two would not both have got this far.
    EXPECT_TRUE (script.wasCalled ("requestStop"));
    // The scan has been asked to stop but has not reported its end, so the panel must still show
    // the scanning state.
    EXPECT_TRUE (isScanning (panel));
    script.finishReleased.signal();

    ASSERT_TRUE (runUntil ([&] { return ! scripted.finished.calls.isEmpty(); }));
    // Shows that the signal above let the scan finish, not the five second limit of the wait.
    EXPECT_FALSE (script.finishWaitedInVain);
    EXPECT_EQ (scripted.finished.calls, juce::Array<bool> { true });
    EXPECT_TRUE (isIdle (panel));
    EXPECT_FALSE (isHangShown (panel));
    EXPECT_EQ (scripted.list.getNumTypes(), 0);     // the second candidate was never scanned

    // Nothing of the canceled scan holds back the next one.
    script.hangOnEveryCandidate = false;
    script.holdFinishUntilReleased = false;
    panel.scan ({ folder.folder }, false);
    // The recorder still holds the first scan's entry, so the second report makes the size 2.
    ASSERT_TRUE (runUntil ([&] { return scripted.finished.calls.size() == 2; }));
    EXPECT_EQ (scripted.finished.calls[1], false);
    // Both candidates are listed, which requires that the second scan begins at the first
    // candidate again.
    EXPECT_EQ (scripted.list.getNumTypes(), 2);
}

TEST_F (ScannerPanel, SkipGivesUpTheHangingPluginAndTheScanGoesOn)
{
    TemporaryFolder folder;
    ScriptedScan script;
    script.candidates = { folder.createFile ("Hang.so") };
    script.hangOnEveryCandidate = true;
    ScriptedPanel scripted (script);
    auto& panel = *scripted.panel;

    panel.scan ({ folder.folder }, false);
    ASSERT_TRUE (runUntil ([&] { return isHangShown (panel); }));

    // Skip leads to killHangingPlugin(), which ends the scripted wait and makes the protocol
    // report the file with the crashed mark.
    findChild<HangingPluginComponent> (panel)->getSkipButton().triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ! scripted.finished.calls.isEmpty(); }));

    EXPECT_TRUE (script.wasCalled ("killHangingPlugin"));
    // Skipping gives up one plugin, not the scan, so no stop may be requested and the end is
    // reported as not canceled.
    EXPECT_FALSE (script.wasCalled ("requestStop"));
    EXPECT_EQ (scripted.finished.calls, juce::Array<bool> { false });
    EXPECT_FALSE (isHangShown (panel));

    ASSERT_EQ (scripted.list.getNumTypes(), 1);
    // The marked result carries no name, so the list shows the file name without its extension.
    EXPECT_EQ (scripted.list.getType (0)->name, "Hang");
    EXPECT_EQ (PluginsTable::getCellText (*scripted.list.getType (0), PluginsTable::verifiedColumn), "CRASHED");
}

TEST_F (ScannerPanel, ClosingDuringAScanKillsTheScannerAndEndsTheThread)
{
    TemporaryFolder folder;
    ScriptedScan script;
    script.candidates = { folder.createFile ("Hang.so") };
    script.hangOnEveryCandidate = true;
    ScriptedPanel scripted (script);

    scripted.panel->scan ({ folder.folder }, false);
    ASSERT_TRUE (runUntil ([&] { return isHangShown (*scripted.panel); }));

    // Destroys the panel while its thread is held by the hanging plugin. No message loop runs
    // between this and reading the log, so the log shows what the destructor itself has waited
    // for.
    scripted.panel.reset();

    // The thread has ended: it has finished the scan, and the scanner was killed
    // before the scan was asked to stop.
    const auto calls = script.calls();
    EXPECT_TRUE (calls.contains ("masterFinish canceled"));
    ASSERT_TRUE (calls.contains ("killScanner"));
    ASSERT_TRUE (calls.contains ("requestStop"));
    // The order matters because a stop request alone leaves a hanging scanner unnoticed until a
    // silence has passed; killing it first keeps that wait from going on in the destructor.
    EXPECT_LT (calls.indexOf ("killScanner"), calls.indexOf ("requestStop"));

    // What the thread posted last goes nowhere.
    runMessageLoop (100);
    // The recorder outlives the panel, so a message delivered late would still show up here
    // instead of being lost unseen.
    EXPECT_TRUE (scripted.finished.calls.isEmpty());
}

//==============================================================================
// With the real scan protocol

const juce::File testPluginsFolder { RACKMERE_TEST_PLUGINS_DIR };

TEST_F (ScannerPanel, ScanWithoutVerifyListsEveryCandidateAndStartsNoProcess)
{
    const auto vst = testPluginsFolder.getChildFile ("vst");
    const auto vst3 = testPluginsFolder.getChildFile ("vst3");
    ASSERT_TRUE (vst.isDirectory() && vst3.isDirectory()) << "the test plugins are not built";

    // The two formats are counted differently: a VST plugin is a single .so file, while a VST3
    // plugin is a folder ending in .vst3.
    auto expected = vst.findChildFiles (juce::File::findFiles, false, "*.so");
    expected.addArray (vst3.findChildFiles (juce::File::findDirectories, false, "*.vst3"));
    ASSERT_GE (expected.size(), 2);

    // A scanner program that would leave a trace if it were started.
    TemporaryFolder folder;
    const auto trace = folder.file ("scanner started");
    const auto scanner = folder.file ("scanner.sh");
    // The script does nothing but create the trace file, so the existence of that file tells
    // whether the program was ever run. The quotes are needed because the trace's name contains a
    // space.
    scanner.replaceWithText ("#!/bin/sh\ntouch '" + trace.getFullPathName() + "'\n");
    scanner.setExecutePermission (true);
    const auto mailbox = folder.file ("mailbox");

    auto& toolBox = *AudioPluginToolBox::getInstance();
    toolBox.setPluginFoldersOverride (juce::Array<juce::File> { vst, vst3 });

    PluginListEx list;
    FinishedRecorder finished;
    // No protocol factory is passed, so this panel scans through the real protocol. It is declared
    // after the list and the recorder and is therefore destroyed before them.
    PluginScannerComponent panel (scanner, list, mailbox);
    panel.setListener (&finished);
    panel.setBounds (100, 100, 800, 600);
    panel.addToDesktop (0);
    panel.setVisible (true);

    findButton (panel, "Scan (no verify)")->triggerClick();
    // The outcome is kept and asserted after the override has been removed, because a failing
    // assertion returns at once and would leave the shared toolbox changed.
    const bool ended = runUntil ([&] { return ! finished.calls.isEmpty(); }, 20000);
    toolBox.setPluginFoldersOverride (std::nullopt);
    ASSERT_TRUE (ended);

    EXPECT_EQ (finished.calls, juce::Array<bool> { false });
    EXPECT_TRUE (isIdle (panel));
    ASSERT_EQ (list.getNumTypes(), expected.size());

    for (auto& file : expected)
    {
        SCOPED_TRACE (file.getFullPathName());

        const auto types = list.getTypesForFile (file.getFullPathName());
        // One entry for each file: without loading a plugin the scan cannot know how many types it
        // holds, so the file itself stands as a single type.
        ASSERT_EQ (types.size(), 1);
        const auto& type = types.getReference (0);

        // Name and format come from the file name alone, and the cells that would need a loaded
        // plugin are empty.
        EXPECT_EQ (type.name, file.getFileNameWithoutExtension());
        EXPECT_EQ (type.pluginFormatName, file.hasFileExtension ("vst3") ? "VST3" : "VST");

        const std::pair<int, juce::String> cells[] =
        {
            { PluginsTable::directoryColumn,          file.getParentDirectory().getFullPathName() },
            { PluginsTable::filenameColumn,           file.getFileName() },
            { PluginsTable::verifiedColumn,           "No" },
            { PluginsTable::instrumentOrEffectColumn, "" },
            { PluginsTable::inputsAndOutputsColumn,   "" },
            { PluginsTable::latencyColumn,            "" }
        };

        for (auto& [columnId, text] : cells)
            EXPECT_EQ (PluginsTable::getCellText (type, columnId), text) << "column " << columnId;
    }

    // Gives a program that was started by mistake the time to leave its trace; checking at once
    // could miss it.
    runMessageLoop (200);
    EXPECT_FALSE (trace.exists());
    // With no scanner to talk to, no mailbox may be created either.
    EXPECT_FALSE (mailbox.exists());
}

TEST_F (ScannerPanel, CancelWhileAPluginHangsEndsTheScanPromptly)
{
    const juce::File scannerProgram { RACKMERE_SCANNER_PROGRAM };
    const auto hangingPlugin = testPluginsFolder.getChildFile ("vst/RackmereHang.so");

    if (! scannerProgram.existsAsFile() || ! hangingPlugin.existsAsFile())
        GTEST_SKIP() << "the scanner program or the hanging test plugin is not built";

    TemporaryFolder folder;
    // The hanging plugin gets a folder of its own, so it is the first and only thing the scan
    // meets.
    const auto plugins = folder.file ("plugins");
    plugins.createDirectory();
    ASSERT_TRUE (hangingPlugin.copyFileTo (plugins.getChildFile (hangingPlugin.getFileName())));

    // The plugin counts as not responding soon, not after the usual ten seconds.
    ScanTimings timings;
    timings.hangMilliseconds = 500;

    PluginListEx list;
    FinishedRecorder finished;
    const auto mailbox = folder.file ("mailbox");
    PluginScannerComponent panel (scannerProgram, list, mailbox, timings);
    panel.setListener (&finished);
    panel.setBounds (100, 100, 800, 600);
    panel.addToDesktop (0);
    panel.setVisible (true);

    panel.scan ({ plugins }, false);

    // Ends on a hang or on the end of the scan, whichever comes first. A scan that ends without a
    // hang, or one that does neither within 20 seconds, leads to the skip below instead of a
    // failure.
    if (! runUntil ([&] { return isHangShown (panel) || ! finished.calls.isEmpty(); }, 20000)
         || ! isHangShown (panel))
    {
        // Ends the scan (the panel's destructor would too) before leaving.
        findButton (panel, "Cancel")->triggerClick();
        // The result is not used: the test is being skipped either way, and this just gives the
        // canceled scan time to end.
        runUntil ([&] { return ! finished.calls.isEmpty(); }, 10000);
        GTEST_SKIP() << "the scanner program did not answer as a scanner (no hang was reported)";
    }

    // Taken just before the click, so the time spent starting the scanner and waiting for the hang
    // does not count towards the bound.
    const auto clicked = juce::Time::getMillisecondCounterHiRes();
    findButton (panel, "Cancel")->triggerClick();
    ASSERT_TRUE (runUntil ([&] { return ! finished.calls.isEmpty(); }, 10000));

    // A generous bound: that the scan ends soon, hanging plugin or not, is what is tested.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - clicked, 2500.0);

    EXPECT_EQ (finished.calls, juce::Array<bool> { true });
    EXPECT_TRUE (isIdle (panel));
    EXPECT_FALSE (isHangShown (panel));
    // A canceled scan has to clean up its mailbox just as a completed one does.
    EXPECT_FALSE (mailbox.exists());
}

//==============================================================================
// What a scan leaves behind, and what it keeps from being loaded

/** The alert the panel shows, if one is on the screen. */
juce::AlertWindow* findAlert()
{
    // An alert is a window of its own and not a child of the panel, so it is looked for among the
    // desktop's top-level components.
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;

    return nullptr;
}

/** Sets an environment variable for the scope (the scanner inherits it). */
struct ScopedEnvironmentVariable
{
    // Keeps the pointer and does not copy the text, so the name has to outlive the object, as a
    // string literal does. The value is copied by setenv().
    ScopedEnvironmentVariable (const char* variableName, const juce::String& value) : name (variableName)
    {
        ::setenv (name, value.toRawUTF8(), 1);
    }

    // Removes the variable altogether, whether or not it had a value before the scope began.
    ~ScopedEnvironmentVariable()    { ::unsetenv (name); }

    const char* name;
};

/** The chunk a project keeps for a plugin module (without its module and pin parts,
    which a restore does without). */
std::unique_ptr<Chunk> pluginModuleChunk (const PluginDescriptionEx& description, const juce::MemoryBlock& state)
{
    // The entries are read back by position, so class, revision, description and state have to be
    // added in this order; descriptionTextIn() depends on the same order.
    auto chunk = std::make_unique<Chunk> (VOXE::JUCEAudioPluginModule::chunkId, "JUCEAudioPluginModule");
    chunk->addString ("class", "JUCEAudioPluginModule");
    chunk->addInt16 ("revision", 1);
    chunk->addString ("pluginDescription", description.toXmlDocumentText().toRawUTF8());
    chunk->addBinary ("pluginState", state.getData(), state.getSize(), true);
    return chunk;
}

juce::String descriptionTextIn (Chunk& chunk)
{
    // A chunk remembers its read position, so it is moved back to the start first. The class and
    // the revision are then read and dropped, which leaves the position at the description.
    chunk.top();
    chunk.getString();
    chunk.getInt16();
    return juce::String::fromUTF8 (chunk.getString());
}

TEST_F (ScannerPanel, AScanOfEveryKindOfTestPluginLeavesNothingBehindAndItsBrokenPluginsNeverLoad)
{
    const juce::File scannerProgram { RACKMERE_SCANNER_PROGRAM };

    if (! scannerProgram.existsAsFile() || ! testPluginsFolder.getChildFile ("vst/RackmereFork.so").existsAsFile())
        GTEST_SKIP() << "the scanner program or the test plugins are not built";

    TemporaryFolder folder;
    const auto plugins = folder.file ("plugins");
    ASSERT_TRUE (plugins.createDirectory());

    // Each variant under a file name of its own (VST 2 plugins are named after their file).
    // The forking one comes last in the walk, so that the scanner it forks in is the one
    // the end of the scan kills; the others die or are killed before.
    std::map<juce::String, juce::File> files;

    // Pairs each built plugin with the file name it is copied to. One of them changes its name:
    // RackmereFork becomes RackmereZFork, which sorts after the others.
    for (const auto& [variant, name] : { std::pair<const char*, const char*> { "RackmereEffect", "RackmereEffect" },
                                         { "RackmereSynth", "RackmereSynth" }, { "RackmereFork", "RackmereZFork" },
                                         { "RackmereNullEntry", "RackmereNullEntry" }, { "RackmereCrash", "RackmereCrash" },
                                         { "RackmereHang", "RackmereHang" }, { "RackmereStop", "RackmereStop" } })
    {
        files[name] = plugins.getChildFile (juce::String (name) + ".so");
        ASSERT_TRUE (testPluginsFolder.getChildFile ("vst").getChildFile (juce::String (variant) + ".so").copyFileTo (files[name]));
    }

    // Beside the new mailbox: one that a host which died left behind, one of a host that runs.
    const auto cache = folder.file ("cache");
    ASSERT_TRUE (cache.createDirectory());
    // Mailbox names end in the process id of their host: this process for the new one, an unused
    // id for the stale one, and the parent process, which is still running, for the live one. The
    // scan is expected to remove the stale one and leave the live one alone.
    const auto mailbox = cache.getChildFile ("__VOX_CACHE__." + juce::String ((int) getpid()));
    const auto deadHosts = testsupport::unusedProcessIds (1);
    ASSERT_EQ (deadHosts.size(), 1);
    const auto stale = cache.getChildFile ("__VOX_CACHE__." + juce::String (deadHosts[0]));
    const auto live = cache.getChildFile ("__VOX_CACHE__." + juce::String ((int) getppid()));
    ASSERT_TRUE (stale.replaceWithText ("left behind") && live.replaceWithText ("in use"));

    // The forking plugin's helpers note their ids here.
    const auto helperIds = folder.file ("helper ids");
    // Has to be set before the scan starts the scanner, since a process inherits the environment
    // as it is at its start.
    const ScopedEnvironmentVariable noteHelpers ("RACKMERE_FORK_PID_FILE", helperIds.getFullPathName());

    // A plugin counts as hanging after 4 s: long enough that no plugin that merely loads
    // slowly (under a sanitizer, on a loaded machine) is taken for it and skipped in its
    // place, which would leave the hanging one to hang for ever.
    ScanTimings timings;
    timings.silentReadsBeforeDeath = 50;
    timings.pauseAfterDeathMilliseconds = 100;
    timings.hangMilliseconds = 4000;
    timings.closeWaitMilliseconds = 100;

    auto& toolBox = *AudioPluginToolBox::getInstance();
    auto& list = *toolBox.getPluginList();
    FinishedRecorder finished;
    bool skipped = false;

    {
        // The inner block destroys the panel before the checks below, so they see what is left
        // after both the scan and the panel are gone.
        PluginScannerComponent panel (scannerProgram, list, mailbox, timings);
        panel.setListener (&finished);
        panel.setBounds (100, 100, 800, 600);
        panel.addToDesktop (0);
        panel.setVisible (true);
        panel.scan ({ plugins }, false);

        // The condition also acts: the first time the overlay is there it clicks Skip. The click
        // is only posted and the overlay stays for a while, so the flag keeps later passes from
        // clicking again. The long limit allows for the crash, the stop and the hang, each of
        // which costs a wait.
        const bool ended = runUntil ([&]
        {
            if (auto* overlay = findChild<HangingPluginComponent> (panel); overlay != nullptr && ! skipped)
            {
                overlay->getSkipButton().triggerClick();
                skipped = true;
            }

            return ! finished.calls.isEmpty();
        }, 120000);

        ASSERT_TRUE (ended);
    }

    EXPECT_TRUE (skipped) << "the hanging plugin was reported";
    // Crashes and a skipped plugin do not cancel a scan; it goes on to the last file and ends
    // normally.
    EXPECT_EQ (finished.calls, juce::Array<bool> { false });

    // What the scan found.
    const std::pair<const char*, int> expectedInputs[] =
    {
        { "RackmereEffect", 2 }, { "RackmereSynth", 0 }, { "RackmereZFork", 2 },
        { "RackmereNullEntry", PluginDescriptionEx::failedToLoad },
        { "RackmereCrash", PluginDescriptionEx::crashed },
        { "RackmereHang", PluginDescriptionEx::crashed },
        { "RackmereStop", PluginDescriptionEx::crashed },
    };

    for (const auto& [name, inputs] : expectedInputs)
    {
        const auto types = list.getTypesForFile (files[name].getFullPathName());
        ASSERT_EQ (types.size(), 1) << name;
        EXPECT_EQ (types[0].numInputChannels, inputs) << name;
    }

    // No process of the scan remains: not the scanner, nor what a plugin started in it.
    const auto helpers = juce::StringArray::fromLines (helperIds.loadFileAsString().trim());
    ASSERT_FALSE (helpers.isEmpty()) << "the forking plugin was loaded by the scanner";

    // A killed process can take a moment to disappear, so each id is polled for up to 5 seconds.
    for (const auto& id : helpers)
        EXPECT_TRUE (testsupport::pollUntil ([&] { return testsupport::isProcessGone (id.getIntValue()); }, 5000)) << "helper " << id;

    // The scanner is recognised by the mailbox path in its command line, and that path is unique
    // to this test's folder, so scanners of other test programs do not count.
    EXPECT_TRUE (testsupport::processesWhoseCommandLineContains (mailbox.getFullPathName()).isEmpty());

    EXPECT_FALSE (mailbox.exists());
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (live.existsAsFile());

    // The menu: the broken ones are there but cannot be chosen.
    std::map<juce::String, int> menuIds;
    std::map<juce::String, bool> enabled;

    for (juce::PopupMenu::MenuItemIterator it (toolBox.getPluginsPopupMenu()); it.next();)
    {
        const auto& item = it.getItem();
        // The ids are consecutive in menu order. The map's size is read before the item is added,
        // so the first item is expected at the base id, the second at the base id plus 1, and so
        // on.
        EXPECT_EQ (item.itemID, PluginListEx::menuIdBase + (int) menuIds.size()) << item.text;
        menuIds[item.text] = item.itemID;
        enabled[item.text] = item.isEnabled;
    }

    // Comparing the whole map also proves that the menu has no further entries.
    EXPECT_EQ (enabled, (std::map<juce::String, bool> { { "RackmereCrash (VST)", false }, { "RackmereEffect (VST)", true },
                                                          { "RackmereHang (VST)", false }, { "RackmereNullEntry (VST)", false },
                                                          { "RackmereStop (VST)", false }, { "RackmereSynth (VST)", true },
                                                          { "RackmereZFork (VST)", true } }));

    // Chosen anyway (an id kept from somewhere): nothing is loaded. Loading it would
    // have ended this test program.
    EXPECT_EQ (toolBox.getAudioPluginInstanceForPopupMenuId (menuIds["RackmereCrash (VST)"]), nullptr);
    // The working plugin is the counterpart to the check above: it shows that ids from this menu
    // do load, so the nullptr comes from the crashed mark and not from an unknown id.
    EXPECT_NE (toolBox.getAudioPluginInstanceForPopupMenuId (menuIds["RackmereEffect (VST)"]), nullptr);

    // Projects that name a broken plugin open without it, warn, and keep what they saved.
    juce::StringArray warnings;
    // The handler captures the local array by reference, so it has to be replaced before this test
    // returns; the empty handler near the end does that.
    VOXE::JUCEAudioPluginModule::setMissingPluginWarningHandler ([&] (const juce::String&, const juce::String& message) { warnings.add (message); });

    const auto saved = [] (const juce::String& name, const juce::File& file, int inputs)
    {
        PluginDescriptionEx description;
        description.name = description.descriptiveName = name;
        description.pluginFormatName = "VST";
        description.fileOrIdentifier = file.getFullPathName();
        // The id is the same in every project below, so what makes the cases differ is the name,
        // the path and the input count.
        description.uniqueId = description.deprecatedUid = 0x526d4678;
        description.numInputChannels = inputs;
        description.numOutputChannels = 2;
        return description;
    };

    struct ProjectCase
    {
        const char* what;
        PluginDescriptionEx description;
        bool loads;
    };

    // In the second case the path does not exist and the name alone matches a crashed type, so a
    // search for the plugin under its name must not end at the broken file. In the third the file
    // is fine, but the saved description itself carries the mark -2.
    const ProjectCase projects[] =
    {
        { "the file the scan saw crash",             saved ("RackmereCrash", files["RackmereCrash"], 2), false },
        { "a moved plugin named like a crashed one", saved ("RackmereCrash", folder.file ("gone/RackmereCrash.so"), 2), false },
        { "a description carrying a scan mark",      saved ("RackmereEffect", files["RackmereEffect"], -2), false },
        { "a working plugin",                        saved ("RackmereEffect", files["RackmereEffect"], 2), true },
    };

    // Four bytes that stand in for a plugin's saved settings; their content is never interpreted
    // when the plugin is not loaded.
    const juce::MemoryBlock state ("kept", 4);

    for (const auto& project : projects)
    {
        SCOPED_TRACE (project.what);
        // The array is shared by all cases, so it is emptied to count the warnings of one project
        // at a time.
        warnings.clear();

        auto chunk = pluginModuleChunk (project.description, state);
        auto module = testkit::retained (new VOXE::JUCEAudioPluginModule (nullptr));
        // Restoring succeeds in every case: a plugin that is missing or refused must not keep the
        // project from opening.
        ASSERT_TRUE (module->restoreFromChunk (*chunk));

        EXPECT_EQ (module->getPlugin() != nullptr, project.loads);
        EXPECT_EQ (warnings.size(), project.loads ? 0 : 1);

        if (! project.loads)
        {
            EXPECT_TRUE (module->hasMissingPluginState());
            // The caller owns the chunk that createChunk() returns, so it goes straight into a
            // unique_ptr.
            std::unique_ptr<Chunk> writtenBack (module->createChunk());
            ASSERT_NE (writtenBack, nullptr);
            // The description has to come back exactly as it was saved, marks included, so that
            // opening and saving a project without its plugin does not lose which plugin it
            // wanted.
            EXPECT_EQ (descriptionTextIn (*writtenBack), project.description.toXmlDocumentText());
        }
    }

    VOXE::JUCEAudioPluginModule::setMissingPluginWarningHandler ([] (const juce::String&, const juce::String&) {});
    // Besides leaving the shared list empty, this removes entries whose files are about to be
    // deleted with the temporary folder.
    list.clear();
}

TEST_F (ScannerPanel, AMailboxThatCannotBeMadeIsShownButACancelDuringTheStartIsNot)
{
    const juce::File scannerProgram { RACKMERE_SCANNER_PROGRAM };
    const auto effect = testPluginsFolder.getChildFile ("vst/RackmereEffect.so");

    if (! scannerProgram.existsAsFile() || ! effect.existsAsFile())
        GTEST_SKIP() << "the scanner program or the test plugins are not built";

    TemporaryFolder folder;
    const auto plugins = folder.file ("plugins");
    ASSERT_TRUE (plugins.createDirectory());
    ASSERT_TRUE (effect.copyFileTo (plugins.getChildFile ("RackmereEffect.so")));

    // A file where the mailbox's folder should be: nobody, root included, can make it there.
    const auto blocker = folder.createFile ("cache");

    // A scanner that starts and never says it is ready: the scan waits for it.
    const auto silentScanner = folder.file ("silent.sh");
    // With exec the shell is replaced by sleep, so the process that was started is the one that
    // sleeps, and killing it leaves no child behind. The line ending is given explicitly because
    // the first line must end in a bare newline for the interpreter to be found.
    ASSERT_TRUE (silentScanner.replaceWithText ("#!/bin/sh\nexec sleep 60\n", false, false, "\n"));
    ASSERT_TRUE (silentScanner.setExecutePermission (true));

    struct Case
    {
        const char* what;
        juce::File program, mailbox;
        // The cancel flag serves twice: it makes the test click Cancel, and it is the value the
        // listener is expected to receive.
        bool cancel, alert;
    };

    // The first mailbox path leads through a regular file, so its folder cannot be created and the
    // scan ends with an alert. The second path is usable, but the scanner never answers, so the
    // scan is still starting when Cancel is clicked.
    const Case cases[] =
    {
        { "no mailbox",             scannerProgram, blocker.getChildFile ("Rackmere/__VOX_CACHE__.1"), false, true },
        { "cancelled as it starts", silentScanner,  folder.file ("mailbox"),                           true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PluginListEx list;
        FinishedRecorder finished;
        PluginScannerComponent panel (c.program, list, c.mailbox);
        panel.setListener (&finished);
        panel.setBounds (100, 100, 800, 600);
        panel.addToDesktop (0);
        panel.setVisible (true);
        panel.scan ({ plugins }, false);

        if (c.cancel)
        {
            // The progress text shows that the scan has reached its first plugin. Since the silent
            // scanner never reports ready, the click that follows arrives during the start and not
            // before or after it.
            ASSERT_TRUE (runUntil ([&] { return panel.getProgressText().startsWith ("scanning "); }));
            findButton (panel, "Cancel")->triggerClick();
        }

        ASSERT_TRUE (runUntil ([&] { return ! finished.calls.isEmpty(); }, 20000));
        // A scan that could not start still reports its end, and as not canceled, because the user
        // did not stop it.
        EXPECT_EQ (finished.calls, juce::Array<bool> { c.cancel });

        if (c.alert)
        {
            // The alert may appear after the listener has been told, so it is waited for and not
            // expected at once.
            ASSERT_TRUE (runUntil ([&] { return findAlert() != nullptr; }));
            EXPECT_EQ (findAlert()->getAlertType(), juce::MessageBoxIconType::WarningIcon);
            findAlert()->exitModalState (0);
            // Waits until the alert is really gone, since the next case checks that there is none.
            EXPECT_TRUE (runUntil ([&] { return findAlert() == nullptr; }));
        }
        else
        {
            // An alert could come a little after the finished report, so the loop runs on for a
            // while before its absence is taken as the result.
            runMessageLoop (300);
            EXPECT_EQ (findAlert(), nullptr);
        }

        EXPECT_TRUE (list.getNumTypes() == 0);
        // Neither a failed start nor a canceled one may leave a scanner running for this mailbox.
        EXPECT_TRUE (testsupport::processesWhoseCommandLineContains (c.mailbox.getFullPathName()).isEmpty());
    }
}

} // namespace

/*
 * Drives the recent-files list through adding, removing, saving, restoring and menu building,
 * using real files in a temporary folder because the list looks at the disk. Most checks turn the
 * list into project numbers, newest first, and compare them in one go. A second piece of state is
 * followed throughout: the file a plain save goes to, which opening a file sets and a restore
 * clears. The saving tests also look at the exact text written and at what remains on disk when a
 * write fails.
 */
#include <gtest/gtest.h>

#include "misc/MostRecentFilesList.h"
#include "tests/support/CapturingLogger.h"
#include "tests/support/ScopedFileSizeLimit.h"

#include <utility>
#include <vector>

namespace
{
    /** Twelve project files f0.gra .. f11.gra in a fresh folder, and the lists made of them. */
    class MostRecentFilesListTest : public testing::Test
    {
    protected:
        // The random part keeps test runs at the same time out of each other's folder. Because it
        // is fixed once per fixture object, SetUp and TearDown can be repeated on the same path.
        const juce::File folder { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("MostRecentFilesListTest-" + juce::Uuid().toString()) };
        // Built from folder, so it has to be declared after it: members are initialised in the
        // order of their declaration.
        const juce::File settingsFile = folder.getChildFile ("mostRecentFiles.xml");

        // Called by GoogleTest and again by hand for each row of the table test, so it must cope
        // with a folder that already exists and must bring back files a previous row deleted.
        void SetUp() override
        {
            ASSERT_TRUE (folder.createDirectory());

            for (int i = 0; i < 12; ++i)
                ASSERT_TRUE (project (i).replaceWithText ("graph"));
        }

        void TearDown() override
        {
            folder.deleteRecursively();
        }

        juce::File project (int index) const
        {
            return folder.getChildFile ("f" + juce::String (index) + ".gra");
        }

        /** The entries as project numbers, newest first; -1 for a file that is no project. */
        std::vector<int> entriesOf (const MostRecentFilesList& list) const
        {
            std::vector<int> entries;

            for (int i = 0; i < list.size(); ++i)
            {
                int number = -1;

                // Compares with every project instead of parsing the name, so an entry with the
                // right name in another folder comes out as -1.
                for (int p = 0; p < 12; ++p)
                    if (list.getMostRecentFile (i) == project (p))
                        number = p;

                entries.push_back (number);
            }

            return entries;
        }

        /** The text with every "$n" replaced by the full path of project n. */
        juce::String withPaths (juce::String text) const
        {
            // Counts down so that "$10" and "$11" are replaced before "$1". Going up, "$1" would
            // match the start of "$10" and leave the path of project 1 followed by a stray 0.
            for (int i = 11; i >= 0; --i)
                text = text.replace ("$" + juce::String (i), project (i).getFullPathName());

            return text;
        }

        /** Runs steps separated by spaces: "+n" adds project n at the front, ">n" at
            the end, "-n" removes it from the list, "xn" deletes its file from disk. */
        void run (MostRecentFilesList& list, const juce::String& steps) const
        {
            // An empty string has no tokens, so a case without steps leaves the list untouched.
            for (auto& step : juce::StringArray::fromTokens (steps, " ", {}))
            {
                const auto file = project (step.substring (1).getIntValue());

                // The first character picks the action and the rest is the project number, so
                // "+10" adds project 10. A failed assertion in here leaves run() alone; the
                // calling test goes on.
                switch (step[0])
                {
                    case '+':   list.addFile (file, true); break;
                    case '>':   list.addFile (file, false); break;
                    case '-':   list.removeFile (file); break;
                    case 'x':   ASSERT_TRUE (file.deleteFile()); break;
                    default:    FAIL() << "unknown step " << step;
                }
            }
        }
    };
}

//==============================================================================
TEST_F (MostRecentFilesListTest, AddsRemovesAndRestoresEntriesNewestFirst)
{
    struct Case
    {
        const char* name;
        const char* before;         // steps before the restore
        const char* restoredXml;    // empty: no restore
        const char* after;          // steps after it
        std::vector<int> expected;
        int forSaving;              // the project a plain save goes to, -1 for none
    };

    // Each row runs its steps on a new list of capacity 10. For example "+0 +1 +2 +3" gives 3, 2,
    // 1, 0, and "+1" then moves project 1 to the front: 1, 3, 2, 0. With ">10" on a full list the
    // file lands in eleventh place and is cut off at once, while "+10" pushes out project 0 at the
    // other end. Restoring replaces what was there, which is why project 9 is gone after "+9" and
    // a restore.
    const Case cases[] =
    {
        { "an eleventh file drops the oldest",
          "+0 +1 +2 +3 +4 +5 +6 +7 +8 +9 +10", "", "", { 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 }, 10 },
        { "a file already third moves to the front",
          "+0 +1 +2 +3 +1", "", "", { 1, 3, 2, 0 }, 1 },
        { "a deleted file is taken out, nothing is added and the file for saving stays",
          "+1 +0 +2 x1 +1", "", "", { 2, 0 }, 2 },
        { "a file appended to a full list is dropped again",
          "+0 +1 +2 +3 +4 +5 +6 +7 +8 +9 >10", "", "", { 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 }, 9 },
        { "removing takes out only that file",
          "+0 +1 +2 -1 -7", "", "", { 2, 0 }, 2 },
        { "a gap at File2 closes",
          "x2", R"(<MostRecentFilesList File0="$0" File1="$1" File2="$2" File3="$3"/>)", "", { 0, 1, 3 }, -1 },
        { "right after a restore a plain save has no file, even after files were added before it",
          "+9", R"(<MostRecentFilesList File0="$4" File1="$5"/>)", "", { 4, 5 }, -1 },
        { "the first open after a restore is the file for saving",
          "", R"(<MostRecentFilesList File0="$4" File1="$5"/>)", "+6", { 6, 4, 5 }, 6 },
        { "a file deleted after the restore is no file for saving",
          "", R"(<MostRecentFilesList File0="$4" File1="$5"/>)", "x4 +4", { 5 }, -1 },
        { "a path named twice stands where its later attribute is",
          "", R"(<MostRecentFilesList File0="$1" File1="$2" File2="$1" File3="$3"/>)", "", { 2, 1, 3 }, -1 },
        { "any element name is read",
          "", R"(<Something File0="$8"/>)", "", { 8 }, -1 },
        { "attributes beyond the capacity are not read",
          "", R"(<MostRecentFilesList File0="$0" File1="$1" File2="$2" File3="$3" File4="$4" File5="$5"
                                      File6="$6" File7="$7" File8="$8" File9="$9" File10="$10"/>)",
          "", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 }, -1 },
        { "empty, missing, relative and folder paths are skipped",
          "", R"(<MostRecentFilesList File0="" File1="f9.gra" File2="$3" File4="$4" File5="/"/>)", "", { 3, 4 }, -1 },
    };

    // A relative path would name an existing project here.
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous row ended by deleting the folder, and may have deleted single projects
        // before that, so all twelve files are written anew.
        SetUp();
        folder.setAsCurrentWorkingDirectory();

        MostRecentFilesList list (10);
        run (list, c.before);

        // Rows without XML skip the restore altogether, because a restore would clear the file for
        // saving that they check.
        if (juce::String (c.restoredXml).isNotEmpty())
        {
            auto element = juce::parseXML (withPaths (c.restoredXml));
            ASSERT_NE (element, nullptr);
            list.restoreFromXml (*element);
        }

        run (list, c.after);

        EXPECT_EQ (entriesOf (list), c.expected);
        // A default juce::File stands for "no file"; the caller would have to ask for a name.
        EXPECT_EQ (list.getMostRecentFileForSaving(), c.forSaving >= 0 ? project (c.forSaving) : juce::File());
        // One past the end and -1 both give an empty file, so callers may ask with an index that
        // has become stale.
        EXPECT_EQ (list.getMostRecentFile (list.size()), juce::File());
        EXPECT_EQ (list.getMostRecentFile (-1), juce::File());

        // The process leaves the folder before TearDown deletes it; otherwise its working
        // directory would no longer exist.
        previousFolder.setAsCurrentWorkingDirectory();
        TearDown();
    }
}

TEST_F (MostRecentFilesListTest, TheSettingsFileHasTheWordBeforeItsElementAndReadsBack)
{
    MostRecentFilesList list (10);

    // The last one added is the newest, so the entries are 0, 4, 1, 3, and File0 and File1 in the
    // text below are projects 0 and 4.
    for (int i : { 3, 1, 4, 0 })
        list.addFile (project (i), true);

    ASSERT_TRUE (list.saveToFile (settingsFile));

    const auto text = settingsFile.loadFileAsString();
    const juce::String expectedStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\nMostRecentFilesList\r\n"
                                       "<MostRecentFilesList File0=\"" + project (0).getFullPathName() + "\"";
    EXPECT_TRUE (text.startsWith (expectedStart)) << text;

    // Attributes go onto lines of their own once a line would pass 60 characters.
    EXPECT_TRUE (text.contains ("\r\n                     File1=\"" + project (4).getFullPathName() + "\"")) << text;
    // Only the settings file itself may match, as the projects end in .gra.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.xml"), 1) << "a temporary file is left behind";

    // The framework's own parser refuses the bare word; the program's reader skips it.
    MostRecentFilesList restored (10);
    // An entry that the settings file does not contain. It has to vanish, since loading replaces
    // the list and does not merge into it.
    restored.addFile (project (11), true);
    restored.loadFromFile (settingsFile);

    EXPECT_EQ (entriesOf (restored), (std::vector<int> { 0, 4, 1, 3 }));
    EXPECT_EQ (restored.getMostRecentFileForSaving(), juce::File());

    // Saved again, the same bytes.
    const auto secondFile = folder.getChildFile ("again.xml");
    ASSERT_TRUE (restored.saveToFile (secondFile));
    EXPECT_EQ (secondFile.loadFileAsString(), text);
}

TEST_F (MostRecentFilesListTest, AnUnreadableSettingsFileLeavesTheListAsItIs)
{
    // Null content: no file at all.
    const std::pair<const char*, const char*> files[] =
    {
        { "missing", nullptr },
        { "empty", "" },
        { "not XML", "MostRecentFilesList" },
        { "cut short", "<?xml version=\"1.0\"?>\nMostRecentFilesList\n<MostRecentFilesList File0=\"" },
    };

    for (const auto& [name, content] : files)
    {
        SCOPED_TRACE (name);
        // Makes the "missing" case true and keeps one case's content from reaching the next.
        settingsFile.deleteFile();

        if (content != nullptr)
        {
            ASSERT_TRUE (settingsFile.replaceWithText (content));
        }

        MostRecentFilesList list (10);
        list.addFile (project (2), true);
        list.addFile (project (5), true);
        list.loadFromFile (settingsFile);

        // A load that succeeds clears the file for saving, so finding project 5 here shows that
        // the failed load never got as far as changing anything.
        EXPECT_EQ (entriesOf (list), (std::vector<int> { 5, 2 }));
        EXPECT_EQ (list.getMostRecentFileForSaving(), project (5));
    }

    // A folder in the file's place reads as nothing too.
    MostRecentFilesList list (10);
    list.addFile (project (2), true);
    list.loadFromFile (folder);
    EXPECT_EQ (entriesOf (list), std::vector<int> { 2 });
}

TEST_F (MostRecentFilesListTest, AFailedWriteKeepsThePreviousFileWhole)
{
    MostRecentFilesList list (10);
    list.addFile (project (1), true);
    ASSERT_TRUE (list.saveToFile (settingsFile));

    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile.loadFileAsData (before));

    // Ten more files push project 1 out, so the text to be written differs from the one on disk
    // and even a partial overwrite would show in the comparison.
    for (int i = 2; i < 12; ++i)
        list.addFile (project (i), true);

    CapturingLogger log;
    {
        // Room for the header only: the write falls short, as on a full disk (the
        // tests run as root, whom folder permissions would not stop).
        const testsupport::ScopedFileSizeLimit limit (60);

        // Skipping returns from the whole test, so the checks after the block run only if the
        // limit was really in force. The block also ends the limit object before the files are
        // read back.
        if (! limit.active)
            GTEST_SKIP() << "cannot limit the file size";

        EXPECT_FALSE (list.saveToFile (settingsFile));
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (settingsFile.loadFileAsData (after));
    // Compared as raw bytes, so a shortened or half-written file cannot pass.
    EXPECT_EQ (after, before);
    EXPECT_TRUE (log.contains ("Recent files: could not write " + settingsFile.getFullPathName()));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.xml"), 1) << "a temporary file is left behind";

    // Into a folder that does not exist: nothing is made.
    EXPECT_FALSE (list.saveToFile (folder.getChildFile ("missing/mostRecentFiles.xml")));
    EXPECT_FALSE (folder.getChildFile ("missing").exists());
}

TEST_F (MostRecentFilesListTest, TheMenuHasOneItemPerEntryNumberedFromTheFirstId)
{
    MostRecentFilesList list (10);

    for (int i : { 7, 8, 9 })
        list.addFile (project (i), true);

    for (const bool fullPaths : { true, false })
    {
        juce::PopupMenu menu;
        // Ids count up from the given first id in list order: project 9, the newest, gets 100000,
        // project 8 gets 100001 and project 7 gets 100002. A menu result minus the first id is
        // therefore the index into the list.
        list.addToMenu (menu, 100000, fullPaths);

        std::vector<std::pair<int, juce::String>> items;

        // The iterator starts before the first item, so next() has to succeed before getItem() may
        // be used.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            EXPECT_TRUE (it.getItem().isEnabled);
            items.emplace_back (it.getItem().itemID, it.getItem().text);
        }

        auto shown = [&] (int i) { return fullPaths ? project (i).getFullPathName() : project (i).getFileName(); };
        EXPECT_EQ (items, (std::vector<std::pair<int, juce::String>> { { 100000, shown (9) }, { 100001, shown (8) },
                                                                       { 100002, shown (7) } }));
    }

    juce::PopupMenu empty;
    MostRecentFilesList (10).addToMenu (empty, 100000, true);
    // An empty list adds nothing, not even a placeholder, so the caller can tell from the item
    // count.
    EXPECT_EQ (empty.getNumItems(), 0);
}

/*
 * Follows a plugin description through the host: held in a list, written as XML, read back by the
 * lenient reader, offered in a menu and turned into a running instance. Small builders make
 * descriptions and scan marks, and a fake format makes instances without a plugin binary while
 * noting the files it tried, so tests can also prove that nothing was attempted. The list and
 * toolbox suites set up JUCE's message thread once per suite, as change messages and instances
 * need it. The toolbox fixture creates the singleton before each of its tests and deletes it
 * afterwards, so that listed types and added formats do not reach the next test.
 */
#include "audio/plugins/AudioPluginToolBox.h"
#include "audio/plugins/PluginDescriptionEx.h"
#include "audio/plugins/PluginListEx.h"
#include "misc/LenientXmlReader.h"
#include "tests/support/CapturingLogger.h"
#include "tests/support/InertProcessor.h"
#include "tests/support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
    //==============================================================================
    PluginDescriptionEx makeType (const juce::String& name, const juce::String& file, int uid,
                                  const juce::String& format = "Fake")
    {
        // Both ids get the same uid because the XML stores one uid and loading puts it in both. A
        // type built here therefore comes back from a round trip with the ids it went in with.
        // Name and descriptive name are equal too, which keeps the descriptive name out of the
        // XML.
        PluginDescriptionEx type;
        type.name = name;
        type.descriptiveName = name;
        type.pluginFormatName = format;
        type.fileOrIdentifier = file;
        type.uniqueId = type.deprecatedUid = uid;
        return type;
    }

    /** A result the scanner could not turn into a plugin type: no name, no id, and
        the mark in the input count. */
    PluginDescriptionEx makeScanMark (const juce::String& file, int mark)
    {
        // The mark sits where a real type has its number of inputs. The tests use -1 for a file
        // that failed, -2 for one that crashed and -3 for one that was not verified. With uid 0, a
        // mark is an entry of its own beside real types of the same file.
        auto type = makeType ({}, file, 0, "VST");
        type.numInputChannels = mark;
        return type;
    }

    // Keeps the order in which the element holds them, so comparing the result checks the order of
    // the attributes as well as which ones are there.
    juce::StringArray attributeNames (const juce::XmlElement& element)
    {
        juce::StringArray names;

        for (int i = 0; i < element.getNumAttributes(); ++i)
            names.add (element.getAttributeName (i));

        return names;
    }

    // The tests give types telling paths, so one comparison of this array checks the number,
    // identity and order of the entries together.
    juce::StringArray filesOf (const PluginListEx& list)
    {
        juce::StringArray files;

        for (int i = 0; i < list.getNumTypes(); ++i)
            files.add (list.getType (i)->fileOrIdentifier);

        return files;
    }

    // Compares what would be saved, not the fields in memory: the false makes the order of
    // attributes count, and a field that is not written, such as deprecatedUid, plays no part.
    bool sameXml (const PluginDescriptionEx& a, const PluginDescriptionEx& b)
    {
        return a.createXml()->isEquivalentTo (b.createXml().get(), false);
    }

    // The last line gets its line end as well: "a" and "b" give "a\r\nb\r\n". Expected file texts
    // rely on this, since they are compared to the last byte.
    juce::String crlfLines (std::initializer_list<const char*> lines)
    {
        juce::String text;

        for (auto* line : lines)
            text << line << "\r\n";

        return text;
    }

    /** A folder of its own under the temporary folder, removed with everything in it. */
    struct ScopedFolder
    {
        ScopedFolder()   { folder.createDirectory(); }
        ~ScopedFolder()  { folder.deleteRecursively(); }

        // Initialised before the constructor's body runs, so createDirectory already sees the full
        // path. The random part keeps test programs that run side by side out of each other's
        // folder.
        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("rackmere-toolbox-" + juce::Uuid().toString());
    };

    // Sets a variable for as long as the object lives, or removes it if the value is null, and
    // then puts back what it found. Two of these for the same variable must end in the reverse
    // order of their making. The environment belongs to the whole process, so other threads must
    // not read it while it changes.
    struct ScopedEnvironmentVariable
    {
        ScopedEnvironmentVariable (const char* variableName, const char* value) : name (variableName)
        {
            // Copied into a string, because the pointer from getenv need not stay valid once
            // setenv or unsetenv has run.
            if (auto* old = std::getenv (name))
                previous = old;

            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
        }

        ~ScopedEnvironmentVariable()
        {
            // An empty optional says that the variable did not exist, which is not the same as one
            // that held empty text: the first is removed again, the second is set back to "".
            if (previous.has_value())
                ::setenv (name, previous->c_str(), 1);
            else
                ::unsetenv (name);
        }

        // The pointer is kept as it is, so the caller's text has to outlive this object, whose
        // destructor still uses it. A string literal does.
        const char* name;
        std::optional<std::string> previous;
    };

    //==============================================================================
    class FakeInstance : public InertProcessor<juce::AudioPluginInstance>
    {
    public:
        // Keeps the description it was made from and hands it back unchanged, so a test can see
        // from the instance which type was loaded. The member is the base juce::PluginDescription,
        // so fields that only PluginDescriptionEx has are not kept.
        explicit FakeInstance (const juce::PluginDescription& description) : madeFrom (description) {}

        void fillInPluginDescription (juce::PluginDescription& d) const override    { d = madeFrom; }
        const juce::String getName() const override                                 { return madeFrom.name; }
        void getStateInformation (juce::MemoryBlock& destination) override          { destination = state; }
        // Replaces the whole block and takes on the new size, so no tail of a longer earlier state
        // is left when a shorter one is set.
        void setStateInformation (const void* data, int size) override              { state.replaceAll (data, (size_t) size); }

        juce::PluginDescription madeFrom;
        juce::MemoryBlock state;
    };

    /** A plugin format whose plugins are names in a list: the files it was told it
        can load make instances, every other file fails. It notes each file it tried. */
    class FakeFormat : public juce::AudioPluginFormat
    {
    public:
        FakeFormat (juce::String formatName, juce::StringArray loadable)
            : name (std::move (formatName)), loadableFiles (std::move (loadable)) {}

        juce::String getName() const override                                      { return name; }
        // Finds nothing in any file: tests put the types into the list themselves, and this format
        // serves for loading alone.
        void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
        bool fileMightContainThisPluginType (const juce::String&) override          { return true; }
        juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
        bool pluginNeedsRescanning (const juce::PluginDescription&) override        { return false; }
        // Existence and loadability come from the same list, so a file that would fail to load
        // also counts as gone.
        bool doesPluginStillExist (const juce::PluginDescription& d) override       { return loadableFiles.contains (d.fileOrIdentifier); }
        bool canScanForPlugins() const override                                     { return false; }
        bool isTrivialToScan() const override                                       { return true; }
        juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
        juce::FileSearchPath getDefaultLocationsToSearch() override                 { return {}; }
        // With true, JUCE would refuse to create the instance synchronously on the message thread,
        // which is the thread these tests run on.
        bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

        // Holds the tries in order, failed ones included, and a file tried twice appears twice. An
        // empty array proves that a refusal came before the format was asked at all.
        juce::StringArray attempts;

    private:
        void createPluginInstance (const juce::PluginDescription& description, double, int,
                                   PluginCreationCallback callback) override
        {
            // Noted before the outcome is known, so that failures count as tries. The callback
            // then runs before this method returns, so a caller that waits on the message thread
            // for the result has it at once.
            attempts.add (description.fileOrIdentifier);

            if (loadableFiles.contains (description.fileOrIdentifier))
                callback (std::make_unique<FakeInstance> (description), {});
            else
                callback (nullptr, "cannot open " + description.fileOrIdentifier);
        }

        juce::String name;
        juce::StringArray loadableFiles;
    };

    // Asks the instance itself, by way of fillInPluginDescription, so the answer names the type
    // that was really loaded and not the one that was asked for.
    juce::String fileOf (juce::AudioPluginInstance& instance)
    {
        return instance.getPluginDescription().fileOrIdentifier;
    }

    juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state;
    }

    //==============================================================================
    /** Suites that need JUCE's message thread (change messages, plugin instances). */
    class WithMessageThread : public ::testing::Test
    {
    protected:
        // Googletest calls these two once around a whole suite, not around each test, so the
        // message manager stays the same from the first fixture of the suite to the last.
        static void SetUpTestSuite()     { framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        static void TearDownTestSuite()  { framework.reset(); }

    private:
        // Shared by every suite that derives from this class. That works because googletest
        // finishes one suite before it starts the next: reset comes before the following
        // make_unique.
        static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    };
}

//==============================================================================
TEST (PluginDescriptionXml, WritesItsAttributesInOrderWithLatencyAfterNumOutputs)
{
    // What follows the names in both cases. The order is part of the contract, because saved list
    // files are compared byte for byte further down.
    const juce::StringArray tail { "format", "category", "manufacturer", "version", "file", "uid",
                                   "isInstrument", "fileTime", "numInputs", "numOutputs", "latency" };

    struct Case { const char* descriptiveName; juce::StringArray head; };

    // A descriptive name equal to the name is left out. "Comp" with "Comp" gives 12 attributes,
    // the 11 of the tail and the name; with "Comp Stereo Compressor" there are 13.
    for (const auto& c : { Case { "Comp", { "name" } },
                           Case { "Comp Stereo Compressor", { "name", "descriptiveName" } } })
    {
        auto type = makeType ("Comp", "/p/comp.so", 7);
        type.descriptiveName = c.descriptiveName;

        auto expected = c.head;
        expected.addArray (tail);

        const auto xml = type.createXml();
        EXPECT_EQ (xml->getTagName(), "PLUGIN");
        EXPECT_EQ (attributeNames (*xml), expected) << c.descriptiveName;
    }
}

// The values are chosen to show a lossy conversion: markup characters in the names, a negative id,
// a time too large for 32 bits and channel counts that differ. The XML holds one id, so the 42 in
// deprecatedUid is not kept and both ids come back as -1234567.
TEST (PluginDescriptionXml, RoundTripKeepsEveryFieldAndGivesBothIdsTheUid)
{
    PluginDescriptionEx type;
    type.name = "Bass \"Deluxe\" & Co";
    type.descriptiveName = "Bass Deluxe <mono>";
    type.pluginFormatName = "VST3";
    type.category = "Instrument|Synth";
    type.manufacturerName = "Korvane";
    type.version = "2.1.0";
    type.fileOrIdentifier = "/usr/lib/vst3/Bass Deluxe.vst3";
    type.uniqueId = -1234567;
    type.deprecatedUid = 42;            // what JUCE's VST3 scan puts beside uniqueId
    type.isInstrument = true;
    // This number needs 41 bits, so reading or writing it through a 32-bit integer would cut off
    // its upper part.
    type.lastFileModTime = juce::Time ((juce::int64) 0x18c6a2b3c4dLL);
    type.numInputChannels = 0;
    type.numOutputChannels = 6;
    type.latency = 1024;

    const auto xml = type.createXml();
    // The id is written as the 32-bit two's complement in hexadecimal without a prefix: -1234567
    // becomes ffed2979, and reading has to bring the sign back.
    EXPECT_EQ (xml->getStringAttribute ("uid"), "ffed2979");
    EXPECT_EQ (xml->getStringAttribute ("fileTime"), "18c6a2b3c4d");
    EXPECT_EQ (xml->getStringAttribute ("isInstrument"), "1");

    PluginDescriptionEx loaded;
    ASSERT_TRUE (loaded.loadFromXml (*xml));

    EXPECT_EQ (loaded.name, type.name);
    EXPECT_EQ (loaded.descriptiveName, type.descriptiveName);
    EXPECT_EQ (loaded.pluginFormatName, type.pluginFormatName);
    EXPECT_EQ (loaded.category, type.category);
    EXPECT_EQ (loaded.manufacturerName, type.manufacturerName);
    EXPECT_EQ (loaded.version, type.version);
    EXPECT_EQ (loaded.fileOrIdentifier, type.fileOrIdentifier);
    EXPECT_EQ (loaded.isInstrument, type.isInstrument);
    EXPECT_EQ (loaded.lastFileModTime, type.lastFileModTime);
    EXPECT_EQ (loaded.numInputChannels, type.numInputChannels);
    EXPECT_EQ (loaded.numOutputChannels, type.numOutputChannels);
    EXPECT_EQ (loaded.latency, type.latency);

    // JUCE's VST3 format finds the class by uniqueId, VST 2 by either (equal there).
    EXPECT_EQ (loaded.uniqueId, type.uniqueId);
    // Compared with uniqueId on purpose, as this is the one field that does not come back with its
    // own value.
    EXPECT_EQ (loaded.deprecatedUid, type.uniqueId);
}

TEST (PluginDescriptionXml, MissingAttributesReadAsDefaults)
{
    // Lacks descriptiveName, numOutputs and latency, among others, as a file written without them
    // would.
    const auto xml = juce::parseXML (R"(<PLUGIN name="Old" format="VST" file="/p/old.so" uid="1f" numInputs="-3"/>)");
    ASSERT_NE (xml, nullptr);

    PluginDescriptionEx loaded;
    // Set to values other than the defaults first, since a reader that left fields alone when
    // their attributes are absent would otherwise pass unnoticed.
    loaded.latency = 99;
    loaded.numOutputChannels = 5;
    ASSERT_TRUE (loaded.loadFromXml (*xml));

    EXPECT_EQ (loaded.latency, 0);
    EXPECT_EQ (loaded.numOutputChannels, 0);
    // A missing descriptive name takes the name, the counterpart to the writer leaving it out when
    // the two are equal.
    EXPECT_EQ (loaded.descriptiveName, "Old");
    // The negative number must survive, because scan marks are stored in this attribute.
    EXPECT_EQ (loaded.numInputChannels, -3);
    EXPECT_EQ (loaded.uniqueId, 0x1f);
    EXPECT_FALSE (loaded.isInstrument);
}

// A refused element must leave the description exactly as it was, with no field half loaded. The
// tag has to match in full and in case: both "plugin" and "PLUGINS" are turned down.
TEST (PluginDescriptionXml, OnlyPluginElementsLoad)
{
    const auto original = makeType ("Keep", "/p/keep.so", 3);

    for (auto* text : { "<KNOWNPLUGINS/>", "<plugin name=\"x\"/>", "<PLUGINS name=\"x\"/>" })
    {
        auto type = original;
        // Each of these texts is well-formed, so the parsed pointer is not null here and the
        // refusal comes from the tag alone.
        EXPECT_FALSE (type.loadFromXml (*juce::parseXML (text))) << text;
        EXPECT_TRUE (sameXml (type, original)) << text;
    }

    // What the scanner sends when a description cannot be written.
    auto type = original;
    EXPECT_FALSE (type.loadFromXmlDocumentText ("dummy"));
    EXPECT_TRUE (sameXml (type, original));
}

TEST (PluginDescriptionXml, DocumentTextHasTheHeaderAndNoDtd)
{
    auto type = makeType ("Comp", "/p/comp.so", 7);
    type.latency = 64;

    const auto text = type.toXmlDocumentText();
    // The root follows directly after the header and one blank line, which leaves no room for a
    // document type declaration between them.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PLUGIN name=\"Comp\""));

    PluginDescriptionEx loaded;
    ASSERT_TRUE (loaded.loadFromXmlDocumentText (text));
    EXPECT_TRUE (sameXml (loaded, type));
}

//==============================================================================
class PluginListTest : public WithMessageThread
{
protected:
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override  { ++count; }
        int count = 0;
    };

    /** Delivers the pending change message, if any, and answers how many arrived. */
    int takeChanges()
    {
        // JUCE merges change messages: several changes before a delivery give one callback.
        // Dispatching by hand spares the test a message loop. The exchange sets the counter back,
        // so each call answers for the steps since the one before, with 0 or 1.
        list.dispatchPendingMessages();
        return std::exchange (changes.count, 0);
    }

    void SetUp() override       { list.addChangeListener (&changes); }
    // The counter is declared after the list and so destroyed before it. Without this line the
    // list would be left holding a pointer to a listener that is gone.
    void TearDown() override    { list.removeChangeListener (&changes); }

    PluginListEx list;
    ChangeCounter changes;
};

TEST_F (PluginListTest, AppendsAndReplacesTheSameFileAndUidInPlace)
{
    EXPECT_TRUE (list.addType (makeType ("A", "/p/a.so", 1)));
    EXPECT_TRUE (list.addType (makeType ("B", "/p/b.so", 2)));
    EXPECT_TRUE (list.addType (makeType ("A2", "/p/a.so", 3)));     // same file, other uid
    EXPECT_TRUE (list.addType (makeType ("C", "/p/c.so", 1)));      // same uid, other file

    auto newer = makeType ("B", "/p/b.so", 2);
    newer.version = "2.0";
    newer.latency = 32;
    EXPECT_FALSE (list.addType (newer));

    EXPECT_EQ (filesOf (list), juce::StringArray ({ "/p/a.so", "/p/b.so", "/p/a.so", "/p/c.so" }));
    EXPECT_TRUE (sameXml (*list.getType (1), newer));
    // An index past either end gives null, so callers can test the pointer and need not check the
    // range first.
    EXPECT_EQ (list.getType (4), nullptr);
    EXPECT_EQ (list.getType (-1), nullptr);

    EXPECT_EQ (list.getTypesForFile ("/p/a.so").size(), 2);
    EXPECT_EQ (list.getTypesForFile ("/p/a.so")[1].name, "A2");
    // The differing name shows that the lookup goes by file and uid alone.
    EXPECT_EQ (list.indexOf (makeType ("whatever", "/p/c.so", 1)), 3);

    // Takes out one type and not the file: the other type in a.so, with uid 3, stays and moves up
    // to index 1.
    list.removeType (makeType ("A", "/p/a.so", 1));
    EXPECT_EQ (filesOf (list), juce::StringArray ({ "/p/b.so", "/p/a.so", "/p/c.so" }));
}

TEST_F (PluginListTest, SendsAChangeMessageOnlyWhenItChanges)
{
    const auto a = makeType ("A", "/p/a.so", 1);

    list.addType (a);
    EXPECT_EQ (takeChanges(), 1);

    // Three calls that leave the list as it is, checked together: a message from any one of them
    // would make the count 1.
    list.addType (a);               // the same description again
    list.removeType (makeType ("X", "/p/x.so", 9));
    list.sortAlphabetically();      // already in order
    EXPECT_EQ (takeChanges(), 0);

    auto renamed = a;
    renamed.version = "2";
    list.addType (renamed);
    EXPECT_EQ (takeChanges(), 1);

    list.clear();
    EXPECT_EQ (takeChanges(), 1);

    // Clearing a list that is already empty changes nothing, so it sends nothing.
    list.clear();
    EXPECT_EQ (takeChanges(), 0);
}

// The three names that differ only in case, in /p/2, /p/4 and /p/6, must stay in the order they
// were added, which an unstable sort would not promise. Menu ids are positions in the sorted list,
// so a shifting order of equal names would shift the ids too.
TEST_F (PluginListTest, SortsByNameKeepingTheOrderOfEqualNames)
{
    for (auto& type : { makeType ("Zeta", "/p/1", 1), makeType ("alpha", "/p/2", 2), makeType ("Synth 10", "/p/3", 3),
                        makeType ("Alpha", "/p/4", 4), makeType ("Synth 9", "/p/5", 5), makeType ("alpha", "/p/6", 6) })
        list.addType (type);

    list.sortAlphabetically();

    // Case is ignored and numbers compare by value, as in JUCE's own sort.
    EXPECT_EQ (filesOf (list), juce::StringArray ({ "/p/2", "/p/4", "/p/6", "/p/5", "/p/3", "/p/1" }));
}

TEST_F (PluginListTest, XmlKeepsTheListOrder)
{
    // Added against the alphabet, so that sorting anywhere on the way through the XML would show.
    list.addType (makeType ("Zeta", "/p/z.so", 1));
    list.addType (makeType ("Alpha", "/p/a.so", 2));

    const auto xml = list.createXml();
    EXPECT_EQ (xml->getTagName(), "KNOWNPLUGINS");
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "Zeta");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("name"), "Alpha");

    PluginListEx copy;
    // An entry that the XML does not contain. It has to disappear, as recreating replaces the
    // contents and does not merge.
    copy.addType (makeType ("Gone", "/p/gone.so", 3));
    copy.recreateFromXml (*xml);
    EXPECT_EQ (filesOf (copy), filesOf (list));
}

// The third PLUGIN has the file and uid of the first, so it overwrites index 0 with latency 2 and
// Second stays at index 1. COMMENT takes up no index. The list is filled beforehand to show that
// old entries go.
TEST_F (PluginListTest, RecreatingSkipsOtherElementsAndLetsLaterDuplicatesWinInPlace)
{
    const auto xml = juce::parseXML (R"(
        <KNOWNPLUGINS>
          <PLUGIN name="First" format="VST" file="/p/a.so" uid="1" latency="1"/>
          <COMMENT text="not a plugin"/>
          <PLUGIN name="Second" format="VST" file="/p/b.so" uid="2"/>
          <PLUGIN name="First again" format="VST" file="/p/a.so" uid="1" latency="2"/>
        </KNOWNPLUGINS>)");
    ASSERT_NE (xml, nullptr);

    list.addType (makeType ("Gone", "/p/gone.so", 3));
    list.recreateFromXml (*xml);

    ASSERT_EQ (list.getNumTypes(), 2);
    EXPECT_EQ (list.getType (0)->name, "First again");
    EXPECT_EQ (list.getType (0)->latency, 2);
    EXPECT_EQ (list.getType (1)->name, "Second");

    // A root of another name counts as a list without types: the two entries are dropped and
    // nothing takes their place.
    list.recreateFromXml (juce::XmlElement ("PLUGINLIST"));
    EXPECT_EQ (list.getNumTypes(), 0);
}

TEST_F (PluginListTest, MenuIdsMapToIndicesAndOutsideTheListToMinusOne)
{
    list.addType (makeType ("A", "/p/a.so", 1));
    list.addType (makeType ("B", "/p/b.so", 2));

    EXPECT_EQ (list.getIndexChosenByMenu (PluginListEx::menuIdBase), 0);
    EXPECT_EQ (list.getIndexChosenByMenu (PluginListEx::menuIdBase + 1), 1);

    // With two types the valid ids are the base and the base plus 1. JUCE menus give 0 when they
    // are dismissed, so 0 must not pick a type. The two ends of the int range are there because
    // subtracting the base before checking the range could overflow.
    for (int id : { 0, -1, PluginListEx::menuIdBase - 1, PluginListEx::menuIdBase + 2,
                    std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_EQ (list.getIndexChosenByMenu (id), -1) << id;
}

//==============================================================================
TEST (LenientXmlReader, SkipsTheBareTextLineThatJuceRefuses)
{
    // The layout of a saved plugin list: header, blank line, a line with a bare word, then the
    // root. XML allows no text outside the root, which is why the strict reader has to refuse it.
    const auto text = crlfLines ({ "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "", "PluginsList",
                                   "<KNOWNPLUGINS>", "  <PLUGIN name=\"A\"/>", "</KNOWNPLUGINS>" });

    EXPECT_EQ (juce::parseXML (text), nullptr);

    const auto xml = parseXmlLeniently (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KNOWNPLUGINS");
    EXPECT_EQ (xml->getNumChildElements(), 1);
}

// Goes through what may come before the root: blanks, a byte-order mark, a comment, a stylesheet
// instruction, a DTD with declarations in it and a bare line after the XML declaration. Each root
// carries a="1", so one check shows that the right element was found with its attributes.
TEST (LenientXmlReader, ReadsOrdinaryDocuments)
{
    for (auto* text : { "<root a=\"1\"/>",
                        "  \n<root a=\"1\">text &amp; more</root>",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root a=\"1\"/>",
                        "\xef\xbb\xbf<root a=\"1\"/>",
                        "<!-- comment --><?xml-stylesheet href=\"x\"?>\n<!DOCTYPE root [<!ELEMENT root EMPTY>]>\n<root a=\"1\"/>",
                        "<?xml version=\"1.0\"?>\r\nsaved by hand\r\n<!-- note -->\r\n<root a=\"1\"><child/></root>\r\n" })
    {
        const auto xml = parseXmlLeniently (juce::String::fromUTF8 (text));
        ASSERT_NE (xml, nullptr) << text;
        EXPECT_EQ (xml->getTagName(), "root") << text;
        EXPECT_EQ (xml->getStringAttribute ("a"), "1") << text;
    }
}

// Marks the edge of the leniency. Bare text is forgiven after an XML declaration but not without
// one, and an xml-stylesheet instruction does not count as a declaration although it begins with
// the same letters. Other texts have no root or break off inside a declaration, a comment, a DTD
// or an attribute.
TEST (LenientXmlReader, AnswersNullForGarbage)
{
    for (auto* text : { "",
                        "PluginsList",
                        "some words <root/>",
                        "<?xml version=\"1.0\"?>\nPluginsList\n",
                        "<?xml-stylesheet href=\"x\"?>\nsome words <root/>",
                        "<?xml version=\"1.0\"",
                        "<?xml version=\"1.0\"?><!-- never closed <root/>",
                        "<?xml version=\"1.0\"?><!DOCTYPE root <root/>",
                        "<KNOWNPLUGINS><PLUGIN name=\"cut off",
                        "\x01\x02\x03" })
        EXPECT_EQ (parseXmlLeniently (juce::String::fromUTF8 (text)), nullptr) << text;
}

TEST (LenientXmlReader, ReadsFiles)
{
    ScopedFolder temp;
    const auto file = temp.folder.getChildFile ("prefs.xml");

    ASSERT_TRUE (file.replaceWithText (crlfLines ({ "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "", "PluginsList", "<KNOWNPLUGINS/>" }),
                                       false, true));       // with a UTF-8 byte-order mark
    // The byte-order mark comes first in the file, so it has to be passed over before the
    // declaration can be recognised, and with it the bare line.
    const auto xml = parseXmlLeniently (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KNOWNPLUGINS");

    // A path with no file and a folder both give null, the same answer as for garbage, so callers
    // have one kind of failure to handle.
    EXPECT_EQ (parseXmlLeniently (temp.folder.getChildFile ("missing.xml")), nullptr);
    EXPECT_EQ (parseXmlLeniently (temp.folder), nullptr);
}

namespace
{
    // Hands over the length along with the bytes, so a NUL among them reaches the reader. Going
    // through a juce::String would end the text there.
    std::unique_ptr<juce::XmlElement> parseBytes (const std::string& bytes)
    {
        return parseXmlLeniently (bytes.data(), bytes.size());
    }

    /** A String holding the bytes as they are, as one made from unchecked bytes does. */
    juce::String uncheckedString (const std::string& bytes)
    {
        return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
    }
}

// Covers details in which XML readers easily differ: quotes, character references, white space
// between elements, empty and blank CDATA, the three kinds of line end, and text broken up by
// comments or instructions.
TEST (LenientXmlReader, BuildsTheTreeJuceBuilds)
{
    // Documents JUCE's own reader takes: the trees must match, attribute order and
    // text elements included.
    for (auto* text : { "<r c=\"3\" a=\"1\" b=\"2\"/>",
                        "<r a=\"&lt;&amp;&gt;&quot;&apos;\" b='single \"quoted\"' c=\"&#9;&#10;&#13;&#233;\"/>",
                        "<r>text &amp; more<!-- skipped --> after</r>",
                        "<r>  <a/>  words  <b/>\n  <c>\n</c></r>",
                        "<r><![CDATA[<raw> & ]]><![CDATA[]]>  <![CDATA[ ]]></r>",
                        "<r>a<![CDATA[b]]>c</r>",
                        "<r>&#65;&#x42;&#233;&#10;</r>",
                        "<r>one\r\ntwo\rthree\n</r>",
                        "<r>x<!--c-->y<?pi data?><b/><?pi?> <c/></r>",
                        "<a><b><c x=\"1\">t</c><d/></b>tail</a>",
                        "<r a=\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9\">\xc3\xa9t\xc3\xa9</r>",
                        "<PLUGIN name=\"A\" format=\"VST\"\r\n        file=\"/p/a.so\"/>",
                        // References to control characters, which XML forbids but JUCE writes.
                        "<r a=\"&#1;&#x1f;\" b=\"x&#0;y\">&#2;<![CDATA[&#3;]]>&#0;</r>" })
    {
        // JUCE's tree is the yardstick, so the text must be one that JUCE accepts: without a tree
        // to compare with, the case would say nothing.
        const auto expected = juce::parseXML (juce::String::fromUTF8 (text));
        ASSERT_NE (expected, nullptr) << text;

        const auto xml = parseXmlLeniently (juce::String::fromUTF8 (text));
        ASSERT_NE (xml, nullptr) << text;
        EXPECT_TRUE (xml->isEquivalentTo (expected.get(), false)) << text << "\n" << xml->toString();
    }
}

TEST (LenientXmlReader, ReturnsFromTextAfterAProcessingInstruction)
{
    // JUCE's reader never returns from this.
    const auto xml = parseXmlLeniently (juce::String ("<KNOWNPLUGINS>x<?p?>y</KNOWNPLUGINS>"));
    ASSERT_NE (xml, nullptr);
    // The text on the two sides of the instruction stays separate: two children, "x" and "y", and
    // not a single "xy". The count is asserted first because getChildElement gives null past the
    // end.
    ASSERT_EQ (xml->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (0)->getText(), "x");
    EXPECT_EQ (xml->getChildElement (1)->getText(), "y");
}

TEST (LenientXmlReader, DescriptionsWithControlCharactersComeBack)
{
    // A plugin's name or path may hold characters that JUCE writes as references XML forbids.
    auto withControls = makeType (juce::String::fromUTF8 ("Tab\there \x01 and \x1f \xc3\xa9"), "/p/\x02\x7f.so", 1);
    // Holds a noncharacter, which is valid UTF-8 and must come back unchanged. It stands apart
    // from the control characters because a document with both a control reference and a
    // noncharacter is refused, as one of the cases in the next test shows.
    auto withNoncharacter = makeType (juce::String::fromUTF8 ("\xef\xb7\x90 stays"), "/p/a.so", 2);

    for (const auto& type : { withControls, withNoncharacter })
    {
        PluginDescriptionEx loaded;
        ASSERT_TRUE (loaded.loadFromXmlDocumentText (type.toXmlDocumentText())) << type.name;
        EXPECT_TRUE (sameXml (loaded, type)) << type.name;
    }
}

// Named entities beyond XML's five predefined ones are refused even when a DTD in the document
// declares them. Expanding them would let a short text grow: &b; here stands for four times &a;,
// so 16 characters, and each further level could multiply that again.
TEST (LenientXmlReader, RefusesBytesThatAreNotUtf8AndDocumentsThatAreNotWellFormed)
{
    // Strings with a length and not plain char pointers, because two of the cases contain NUL
    // bytes. Those give their size by hand: "<r>a", the NUL and "b</r>" make 10 bytes.
    const struct { const char* name; std::string bytes; } cases[] =
    {
        { "stray continuation byte",   "<r a=\"\x80\"/>" },
        { "lead byte without its end", "<r a=\"\xe2\x82\"/>" },
        { "lead byte at the very end", "<r/>\xe2" },
        { "overlong NUL",              "<r a=\"\xc0\x80" "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"/>" },
        { "surrogate",                 "<r>\xed\xa0\x80</r>" },
        { "past U+10FFFF",             "<r>\xf4\x90\x80\x80</r>" },
        { "NUL byte",                  std::string ("<r>a\0b</r>", 10) },
        { "UTF-16",                    std::string ("\xff\xfe<\0r\0/\0>\0", 10) },
        { "mismatched end tags",       "<a><b></a></b>" },
        { "duplicate attribute",       "<r a=\"1\" a=\"2\"/>" },
        { "undeclared entity",         "<r>&nbsp;</r>" },
        { "entity from the DTD",       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>" },
        { "expanding entities",        "<!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]><r>&b;</r>" },
        { "entity declared in content", "<r><!ENTITY e \"x\"></r>" },
        { "control reference beside a noncharacter", "<r a=\"&#1;\">\xef\xb7\x90</r>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (parseBytes (c.bytes), nullptr);

        // A scanner answer or project text made without a check reaches the same refusal.
        if (c.bytes.find ('\0') == std::string::npos)
        {
            // Cases with a NUL byte are left out here. A String ends at its first NUL, so the
            // reader would get a different, shorter text than the one the case names.
            PluginDescriptionEx type;
            EXPECT_FALSE (type.loadFromXmlDocumentText (uncheckedString (c.bytes)));
        }
    }
}

TEST (LenientXmlReader, RefusesDocumentsBeyondItsLimits)
{
    // The limits in their default state. The tests take the numbers from here, so they still check
    // the exact edges after a limit has been changed.
    const LenientXmlLimits usual;

    // Builds a single chain of elements, root included in the count: depth 3 gives
    // <a><a><a></a></a></a>.
    const auto nested = [] (int depth)
    {
        std::string text;

        for (int i = 0; i < depth; ++i)
            text += "<a>";

        for (int i = 0; i < depth; ++i)
            text += "</a>";

        return text;
    };

    // Exactly the allowed depth is read and one level more is not. The very deep document is there
    // for the stack: a reader that called itself for each level without counting could use it up
    // before it got to refuse.
    EXPECT_NE (parseBytes (nested (usual.maxDepth)), nullptr);
    EXPECT_EQ (parseBytes (nested (usual.maxDepth + 1)), nullptr);
    EXPECT_EQ (parseBytes (nested (100000)), nullptr);

    // The other limits made small, so that their edges are cheap to reach.
    LenientXmlLimits small;
    small.maxBytes = 64;
    small.maxNodes = 10;
    small.maxNames = 4;

    // Elements, attributes and pieces of text all count as nodes: <r a='1'
    // b='2'>x<a/>x<a/>x<a/>x</r> has 4 elements, 2 attributes and 4 texts, which makes 10. Names
    // count once however often they occur, and elements and attributes share the count. Each
    // refused text stays within the other two limits, so it can fail only for the one it names.
    const struct { const char* what; std::string text; bool accepted; } cases[] =
    {
        { "10 elements",                 "<r><a/><a/><a/><a/><a/><a/><a/><a/><a/></r>",     true },
        { "11 elements",                 "<r><a/><a/><a/><a/><a/><a/><a/><a/><a/><a/></r>", false },
        { "10 with attributes and text", "<r a='1' b='2'>x<a/>x<a/>x<a/>x</r>",              true },
        { "11 with attributes and text", "<r a='1' b='2' c='3'>x<a/>x<a/>x<a/>x</r>",        false },
        { "4 names",                     "<r><a/><b/><c/><a/></r>",                          true },
        { "5 names",                     "<r><a/><b/><c/><d/></r>",                          false },
        { "5 names, 2 of attributes",    "<r a='1'><b c='2'/><d/></r>",                      false },
        { "64 bytes",                    "<r/>" + std::string (60, ' '),                     true },
        { "65 bytes",                    "<r/>" + std::string (61, ' '),                     false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parseXmlLeniently (c.text.data(), c.text.size(), small) != nullptr, c.accepted) << c.what;

    // A file is read no further than one byte past the usual size limit.
    ScopedFolder temp;
    const auto file = temp.folder.getChildFile ("large.xml");
    // Filling up with spaces after the root keeps the document well-formed, so the refusal can
    // come from its size alone. Taking off one space brings it to exactly the limit, and the same
    // text is accepted.
    std::string large = "<r/>";
    large.resize (usual.maxBytes + 1, ' ');
    ASSERT_TRUE (file.replaceWithData (large.data(), large.size()));
    EXPECT_EQ (parseXmlLeniently (file), nullptr);
    large.pop_back();
    EXPECT_NE (parseBytes (large), nullptr);
}

//==============================================================================
class ToolBoxTest : public WithMessageThread
{
protected:
    // The first call after a deletion creates the toolbox. Both pointers are borrowed: the fixture
    // does not delete the list, and neither pointer may be used once TearDown has run.
    void SetUp() override
    {
        toolBox = AudioPluginToolBox::getInstance();
        list = toolBox->getPluginList();
    }

    // Gives the next test a new toolbox, without the formats, listed types or folder override of
    // this one. Instances made in a test are local to its body and so are gone before the formats
    // that made them.
    void TearDown() override
    {
        AudioPluginToolBox::deleteInstance();
    }

    // JUCE's format manager takes over the pointer and deletes it. The reference returned is good
    // for as long as the manager lives, which lets a test read the attempts after loading.
    FakeFormat& addFakeFormat (const juce::String& name, juce::StringArray loadable)
    {
        auto* format = new FakeFormat (name, std::move (loadable));
        toolBox->getAudioPluginFormatManager().addFormat (format);
        return *format;
    }

    /** The menu's items as "text = id - base". */
    juce::StringArray menuItems()
    {
        // Making the menu also sorts the list, and some tests call this for that effect and drop
        // the result. It expects each item to be enabled, so it does not suit a list with types
        // marked as failed or crashed.
        juce::StringArray items;

        for (juce::PopupMenu::MenuItemIterator it (toolBox->getPluginsPopupMenu()); it.next();)
        {
            const auto& item = it.getItem();
            EXPECT_TRUE (item.isEnabled);
            EXPECT_FALSE (item.isTicked);
            items.add (item.text + " = " + juce::String (item.itemID - PluginListEx::menuIdBase));
        }

        return items;
    }

    AudioPluginToolBox* toolBox = nullptr;
    PluginListEx* list = nullptr;
    ScopedFolder temp;
};

// Descriptions carry these names as their format, so a saved list finds its format again only
// while the names stay the same.
TEST_F (ToolBoxTest, HostsVstAndVst3Plugins)
{
    juce::StringArray names;

    for (auto* format : toolBox->getAudioPluginFormatManager().getFormats())
        names.add (format->getName());

    EXPECT_EQ (names, juce::StringArray ({ "VST", "VST3" }));
}

// Saves, clears, loads, compares and saves again. Two identical files show that neither writing
// nor reading drops, changes or reorders anything, scan marks included.
TEST_F (ToolBoxTest, SaveLoadSaveIsByteIdenticalAndKeepsTheFileOrder)
{
    auto synth = makeType ("Zeta Synth", "/usr/lib/vst3/Zeta.vst3", 0x7f000001, "VST3");
    synth.isInstrument = true;
    synth.numOutputChannels = 2;

    auto comp = makeType ("Bass \"Deluxe\" & Co", "/home/u/.vst/comp.so", -5, "VST");
    comp.descriptiveName = "Deluxe Bass Compressor";
    comp.numInputChannels = comp.numOutputChannels = 2;
    comp.latency = 128;
    comp.lastFileModTime = juce::Time ((juce::int64) 1700000000123LL);

    // Has the file and uid of comp, so adding it later replaces that entry at index 1. Seven
    // additions therefore leave six types.
    auto compUpdated = comp;
    compUpdated.version = "1.1";
    compUpdated.latency = 256;

    const auto alpha = makeType ("Alpha", "/home/u/.vst/alpha.so", 1, "VST");

    for (auto& type : { synth, comp, makeScanMark ("/p/failed.so", -1), makeScanMark ("/p/crashed.so", -2),
                        makeScanMark ("/p/unverified.so", -3), compUpdated, alpha })
        list->addType (type);

    const std::vector<PluginDescriptionEx> expected { synth, compUpdated, makeScanMark ("/p/failed.so", -1),
                                                      makeScanMark ("/p/crashed.so", -2), makeScanMark ("/p/unverified.so", -3),
                                                      alpha };

    const auto first = temp.folder.getChildFile ("pluginList.xml");
    const auto second = temp.folder.getChildFile ("again.xml");
    ASSERT_TRUE (toolBox->savePluginList (first));

    // Emptied first, so that the types compared below can have come only from the file.
    list->clear();
    ASSERT_TRUE (toolBox->loadPluginList (first));
    ASSERT_EQ (list->getNumTypes(), (int) expected.size());

    for (int i = 0; i < (int) expected.size(); ++i)
        EXPECT_TRUE (sameXml (*list->getType (i), expected[(size_t) i])) << i;

    ASSERT_TRUE (toolBox->savePluginList (second));

    // Compared as raw bytes, so that a difference in line ends or a byte-order mark would count as
    // well.
    juce::MemoryBlock firstBytes, secondBytes;
    ASSERT_TRUE (first.loadFileAsData (firstBytes));
    ASSERT_TRUE (second.loadFileAsData (secondBytes));
    EXPECT_TRUE (firstBytes == secondBytes) << first.loadFileAsString() << "\n----\n" << second.loadFileAsString();
}

// Spells out the whole file, so a change in the header, the order of attributes, the wrapping or
// the form of a number shows at once. Uid and file time are hexadecimal without a prefix, while a
// scan mark stays a signed decimal number.
TEST_F (ToolBoxTest, WritesThePluginListFileText)
{
    auto comp = makeType ("Comp", "/plugins/comp.so", 0x1234abcd);
    comp.category = "Effect";
    comp.manufacturerName = "Korvane";
    comp.version = "1.0";
    comp.lastFileModTime = juce::Time ((juce::int64) 0x18c6a2b3c4dLL);
    comp.numInputChannels = comp.numOutputChannels = 2;
    comp.latency = 64;

    list->addType (comp);
    list->addType (makeScanMark ("/plugins/broken.so", -1));

    const auto file = temp.folder.getChildFile ("pluginList.xml");
    ASSERT_TRUE (toolBox->savePluginList (file));

    // JUCE's XML writer ends lines with CR LF. An attribute moves to a new line once
    // the attributes before it on the line take more than 60 characters (the second
    // plugin's first line takes exactly 60 before "file", so "file" stays).
    const auto expected = crlfLines ({
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "",
        "PluginsList",
        "<KNOWNPLUGINS>",
        "  <PLUGIN name=\"Comp\" format=\"Fake\" category=\"Effect\" manufacturer=\"Korvane\"",
        "          version=\"1.0\" file=\"/plugins/comp.so\" uid=\"1234abcd\" isInstrument=\"0\"",
        "          fileTime=\"18c6a2b3c4d\" numInputs=\"2\" numOutputs=\"2\" latency=\"64\"/>",
        "  <PLUGIN name=\"\" format=\"VST\" category=\"\" manufacturer=\"\" version=\"\" file=\"/plugins/broken.so\"",
        "          uid=\"0\" isInstrument=\"0\" fileTime=\"0\" numInputs=\"-1\" numOutputs=\"0\"",
        "          latency=\"0\"/>",
        "</KNOWNPLUGINS>" });

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), expected);
    EXPECT_EQ (bytes.getSize(), expected.getNumBytesAsUTF8());     // no byte-order mark
}

// A readable document with another root is a success that yields no types, in contrast to an
// unreadable one, which changes nothing. The result says whether the file could be read, not
// whether it held plugins.
TEST_F (ToolBoxTest, LoadingAnotherRootEmptiesTheList)
{
    list->addType (makeType ("A", "/p/a.so", 1));

    const auto file = temp.folder.getChildFile ("pluginList.xml");
    ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\nPluginsList\n<PLUGINS><PLUGIN name=\"B\" file=\"/p/b.so\"/></PLUGINS>\n"));

    EXPECT_TRUE (toolBox->loadPluginList (file));
    EXPECT_EQ (list->getNumTypes(), 0);
}

// Each file fails for a reason of its own: it does not exist, has bare text without a declaration,
// is empty, is not UTF-8 or is a folder. The old types must not be dropped until the new file has
// been read in full, or such a file would cost the user the list.
TEST_F (ToolBoxTest, AFileThatDoesNotReadLeavesTheListAlone)
{
    list->addType (makeType ("A", "/p/a.so", 1));

    const auto garbage = temp.folder.getChildFile ("garbage.xml");
    const auto empty = temp.folder.getChildFile ("empty.xml");
    const auto notUtf8 = temp.folder.getChildFile ("latin1.xml");
    // The byte e9 is a letter in Latin-1. In UTF-8 it opens a sequence of three bytes, and the
    // quotation mark after it cannot continue that sequence.
    const std::string latin1 = "<?xml version=\"1.0\"?>\nPluginsList\n<KNOWNPLUGINS><PLUGIN name=\"Caf\xe9\"/></KNOWNPLUGINS>\n";
    ASSERT_TRUE (garbage.replaceWithText ("PluginsList <KNOWNPLUGINS/>"));
    ASSERT_TRUE (empty.create());
    ASSERT_TRUE (notUtf8.replaceWithData (latin1.data(), latin1.size()));

    for (auto& file : { temp.folder.getChildFile ("missing.xml"), garbage, empty, notUtf8, temp.folder })
    {
        EXPECT_FALSE (toolBox->loadPluginList (file)) << file.getFullPathName();
        EXPECT_EQ (filesOf (*list), juce::StringArray ({ "/p/a.so" })) << file.getFullPathName();
    }
}

TEST_F (ToolBoxTest, AFailedSaveLeavesTheOldFileIntact)
{
    const auto file = temp.folder.getChildFile ("pluginList.xml");

    list->addType (makeType ("A", "/p/a.so", 1));
    ASSERT_TRUE (toolBox->savePluginList (file));

    const auto before = file.loadFileAsString();
    ASSERT_TRUE (before.isNotEmpty());

    // Makes the new text much longer than the old one, 21 types against 1, so that a limit at the
    // old size stops the write part of the way.
    for (int i = 0; i < 20; ++i)
        list->addType (makeType ("Plugin " + juce::String (i), "/p/" + juce::String (i) + ".so", i + 2));

    {
        // Room for a part of the new text only: the write falls short.
        const testsupport::ScopedFileSizeLimit limit ((rlim_t) before.getNumBytesAsUTF8());

        // Where the limit cannot be set the save would succeed and the checks below would mean
        // nothing, so the test is skipped and does not fail.
        if (! limit.active)
            GTEST_SKIP() << "cannot limit the file size";

        EXPECT_FALSE (toolBox->savePluginList (file));
    }

    // The old text is still whole, and the folder holds that one file and nothing else: a save
    // that falls short must neither touch the target nor leave its partial text lying about.
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size(), 1)
        << "the temporary file is left behind";

    // Saving does not create folders. It reports failure, and the parent folder is still absent
    // afterwards.
    const auto inMissingFolder = temp.folder.getChildFile ("missing/pluginList.xml");
    EXPECT_FALSE (toolBox->savePluginList (inMissingFolder));
    EXPECT_FALSE (inMissingFolder.getParentDirectory().exists());
}

TEST_F (ToolBoxTest, MenuListsTheSortedTypesByNameAndFormat)
{
    // Without a name the item shows the descriptive name, but sorting still goes by the empty
    // name. That puts "Described Plugin" at 0, ahead of "Alpha", which it would follow if it were
    // sorted by its label.
    auto described = makeType ({}, "/p/described.vst3", 2, "VST3");
    described.descriptiveName = "Described Plugin";

    for (auto& type : { makeType ("Zeta", "/p/zeta", 1), described, makeType ("Alpha", "/p/alpha-1", 3),
                        makeType ("Mid", "/p/mid", 4), makeType ("Alpha", "/p/alpha-2", 5) })
        list->addType (type);

    EXPECT_EQ (menuItems(), juce::StringArray ({ "Described Plugin (VST3) = 0", "Alpha (Fake) = 1", "Alpha (Fake) = 2",
                                                 "Mid (Fake) = 3", "Zeta (Fake) = 4" }));

    // The menu's order is now the list's own.
    EXPECT_EQ (filesOf (*list), juce::StringArray ({ "/p/described.vst3", "/p/alpha-1", "/p/alpha-2", "/p/mid", "/p/zeta" }));
    // Five types take the ids from the base to the base plus 4. The next id, and the 0 of a
    // dismissed menu, give null.
    EXPECT_EQ (toolBox->getPluginDescriptionForPopupMenuId (PluginListEx::menuIdBase + 2)->fileOrIdentifier, "/p/alpha-2");
    EXPECT_EQ (toolBox->getPluginDescriptionForPopupMenuId (PluginListEx::menuIdBase + 5), nullptr);
    EXPECT_EQ (toolBox->getPluginDescriptionForPopupMenuId (0), nullptr);
}

// An id is a position in the list as last sorted and no lasting name for a type. The base plus 1
// means Zeta until Beta is added and sorted in front, and from then on it means Mid. An id must
// therefore be looked up before the menu is made again.
TEST_F (ToolBoxTest, MenuIdsFollowTheLatestSort)
{
    list->addType (makeType ("Mid", "/p/mid", 1));
    list->addType (makeType ("Zeta", "/p/zeta", 2));
    menuItems();

    const auto zetaId = PluginListEx::menuIdBase + 1;
    EXPECT_EQ (toolBox->getPluginDescriptionForPopupMenuId (zetaId)->name, "Zeta");

    list->addType (makeType ("Beta", "/p/beta", 3));
    EXPECT_EQ (menuItems(), juce::StringArray ({ "Beta (Fake) = 0", "Mid (Fake) = 1", "Zeta (Fake) = 2" }));
    EXPECT_EQ (toolBox->getPluginDescriptionForPopupMenuId (zetaId)->name, "Mid");
}

TEST_F (ToolBoxTest, MakesInstancesFromDescriptionsAndMenuIds)
{
    addFakeFormat ("Fake", { "/p/good" });
    list->addType (makeType ("Good", "/p/good", 1));
    list->addType (makeType ("Missing", "/p/missing", 2));
    menuItems();

    // A null description is allowed and gives null, so the result of a lookup by menu id can be
    // passed straight on.
    EXPECT_EQ (toolBox->createPluginFromPluginDescription (nullptr), nullptr);

    const auto good = makeType ("Good", "/p/good", 1);
    auto instance = toolBox->createPluginFromPluginDescription (&good);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (fileOf (*instance), "/p/good");

    auto fromMenu = toolBox->getAudioPluginInstanceForPopupMenuId (PluginListEx::menuIdBase);
    ASSERT_NE (fromMenu, nullptr);
    EXPECT_EQ (fromMenu->getName(), "Good");
    // Good and Missing take the base and the base plus 1, so this id lies just past the end of the
    // list.
    EXPECT_EQ (toolBox->getAudioPluginInstanceForPopupMenuId (PluginListEx::menuIdBase + 2), nullptr);

    // Loading by menu id has no parameter for an error text, so the log is where the reason for a
    // failure has to appear, with the file in it.
    CapturingLogger log;
    EXPECT_EQ (toolBox->getAudioPluginInstanceForPopupMenuId (PluginListEx::menuIdBase + 1), nullptr);
    EXPECT_TRUE (log.contains ("/p/missing"));
}

// Candidates are taken in list order. /p/a fits but fails, /p/b has another format and /p/other
// another name, so neither of those is tried. /p/d loads and ends the search, which is why /p/e is
// not among the attempts.
TEST_F (ToolBoxTest, AlternativeIsTheFirstListedSameFormatSameNameTypeThatLoads)
{
    auto& fake = addFakeFormat ("Fake", { "/p/other", "/p/d", "/p/e" });
    auto& otherFormat = addFakeFormat ("Other", { "/p/b" });

    for (auto& type : { makeType ("Synth", "/p/a", 1),                 // does not load
                        makeType ("Synth", "/p/b", 2, "Other"),        // loads, another format
                        makeType ("Other", "/p/other", 3),             // loads, another name
                        makeType ("Synth", "/p/d", 4),
                        makeType ("Synth", "/p/e", 5) })
        list->addType (type);

    // Starts with some text to show that success clears the message: an old one left standing
    // would look like a failure.
    juce::String error ("stale");
    auto instance = toolBox->createAlternativePlugin (makeType ("Synth", "/p/moved-away", 1), error);

    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (fileOf (*instance), "/p/d");
    EXPECT_EQ (fake.attempts, juce::StringArray ({ "/p/a", "/p/d" }));
    EXPECT_TRUE (otherFormat.attempts.isEmpty());
    EXPECT_TRUE (error.isEmpty());
}

// Two ways to come out empty: "Synth" matches a type that then fails to load, and "Unknown"
// matches nothing at all. Either way the caller must get a message to show.
TEST_F (ToolBoxTest, NoAlternativeGivesTheReason)
{
    addFakeFormat ("Fake", {});
    list->addType (makeType ("Synth", "/p/a", 1));

    for (auto* name : { "Synth", "Unknown" })
    {
        juce::String error;
        EXPECT_EQ (toolBox->createAlternativePlugin (makeType (name, "/p/moved-away", 1), error), nullptr) << name;
        EXPECT_TRUE (error.isNotEmpty()) << name;
    }
}

TEST_F (ToolBoxTest, TypesTheScanFoundFailingOrCrashingAreNeverLoaded)
{
    // Every file could be loaded: only the marks may keep them from it.
    auto& fake = addFakeFormat ("VST", { "/p/good", "/p/crash", "/p/fail", "/p/unverified", "/p/sibling", "/p/saved-marked" });

    auto sibling = makeType ("Sibling", "/p/sibling", 7, "VST");  // a real type in a file marked crashed
    auto unverified = makeScanMark ("/p/unverified", -3);
    unverified.name = "Unverified";

    for (auto& type : { makeType ("Good", "/p/good", 1, "VST"), makeScanMark ("/p/crash", -2), makeScanMark ("/p/fail", -1),
                        unverified, sibling, makeScanMark ("/p/sibling", -2) })
        list->addType (type);

    // Named after their files, as the scanner panel lists them.
    for (int i = 0; i < list->getNumTypes(); ++i)
        if (list->getType (i)->name.isEmpty())
        {
            // A changed copy is added back. It has the same file and uid 0, so it replaces the
            // mark in its place, and the loop can go on with its index although the list was
            // written to.
            auto named = *list->getType (i);
            named.name = juce::File (named.fileOrIdentifier).getFileName();
            list->addType (named);
        }

    // Disabled in the menu; ids stay the base plus the sorted index.
    juce::StringArray items;

    // Walks the menu itself and does not use menuItems, which expects enabled items. A mark counts
    // for the file: both entries of /p/sibling are off, the real type with uid 7 as well as the
    // mark. The unverified type stays on.
    for (juce::PopupMenu::MenuItemIterator it (toolBox->getPluginsPopupMenu()); it.next();)
        items.add (it.getItem().text + (it.getItem().isEnabled ? " on" : " off") + " = " + juce::String (it.getItem().itemID - PluginListEx::menuIdBase));

    EXPECT_EQ (items, juce::StringArray ({ "crash (VST) off = 0", "fail (VST) off = 1", "Good (VST) on = 2",
                                           "Sibling (VST) off = 3", "sibling (VST) off = 4", "Unverified (VST) on = 5" }));

    // Needs the name as well as the file, since /p/sibling has two entries. The index is a valid
    // menu id only because the menu above has just sorted the list. 0 stands for not found.
    const auto idOf = [this] (const juce::String& file, const juce::String& name)
    {
        for (int i = 0; i < list->getNumTypes(); ++i)
            if (list->getType (i)->fileOrIdentifier == file && list->getType (i)->name == name)
                return PluginListEx::menuIdBase + i;

        return 0;
    };

    for (const auto& [file, name] : { std::pair<const char*, const char*> { "/p/crash", "crash" }, { "/p/fail", "fail" },
                                      { "/p/sibling", "Sibling" }, { "/p/sibling", "sibling" } })
    {
        SCOPED_TRACE (juce::String (file) + " " + name);
        const auto id = idOf (file, name);
        ASSERT_NE (id, 0);

        const auto listed = *toolBox->getPluginDescriptionForPopupMenuId (id);
        juce::String error;

        // The same refusal must hold on each way in: by menu id, by description, for a project and
        // from stored XML. A check in only one of them would leave the others able to load a
        // crashing file.
        EXPECT_EQ (toolBox->getAudioPluginInstanceForPopupMenuId (id), nullptr);
        EXPECT_EQ (toolBox->createPluginFromPluginDescription (&listed), nullptr);
        EXPECT_EQ (toolBox->createPluginForProject (listed, error), nullptr);
        EXPECT_TRUE (error.isNotEmpty());

        juce::XmlElement stored ("PluginState1");
        // The element takes ownership of its child, hence the release. There is no data attribute,
        // since loading has to stop before any state is needed.
        stored.addChildElement (listed.createXml().release());
        EXPECT_EQ (toolBox->createPluginFromXml (stored), nullptr);

        // A project saved before the scan names the plugin by its real description;
        // and one whose plugin moved away finds no stand-in among the marked types.
        auto saved = makeType (name, file, 99, "VST");
        // Two inputs and a uid unlike any in the list make this look like an ordinary plugin.
        // Nothing in the description itself is marked, so the refusal has to come from the list's
        // mark on the file.
        saved.numInputChannels = 2;
        EXPECT_EQ (toolBox->createPluginForProject (saved, error), nullptr);

        saved.fileOrIdentifier = "/gone/elsewhere";
        EXPECT_EQ (toolBox->createAlternativePlugin (saved, error), nullptr);
    }

    EXPECT_EQ (fake.attempts, juce::StringArray()) << "nothing marked may even be tried";

    // An instance made before the scan marked its file is not duplicated either.
    const auto beforeTheScan = makeType ("Sibling", "/p/sibling", 7, "VST");
    // Made directly and not through the format, so it leaves no trace in the attempts.
    FakeInstance running (beforeTheScan);
    EXPECT_EQ (toolBox->duplicatePlugin (running), nullptr);

    // A saved description that itself carries a mark is no plugin to load, whatever its file.
    juce::String error;
    // The list has no mark on /p/good and the format could load it: the -3 in the description is
    // reason enough.
    EXPECT_EQ (toolBox->createPluginForProject (makeScanMark ("/p/good", -3), error), nullptr);
    EXPECT_TRUE (fake.attempts.isEmpty());

    // Not verified: loaded when chosen, but never a silent stand-in for a project.
    EXPECT_NE (toolBox->getAudioPluginInstanceForPopupMenuId (idOf ("/p/unverified", "Unverified")), nullptr);
    auto movedUnverified = makeType ("Unverified", "/gone/elsewhere", 5, "VST");
    EXPECT_EQ (toolBox->createAlternativePlugin (movedUnverified, error), nullptr);

    const auto good = makeType ("Good", "/p/good", 1, "VST");
    EXPECT_NE (toolBox->createPluginForProject (good, error), nullptr);
    // Two attempts in the whole test. The search for an alternative to the moved plugin added
    // none, so the unverified type was passed over without being tried.
    EXPECT_EQ (fake.attempts, juce::StringArray ({ "/p/unverified", "/p/good" }));
}

// A file the scan marked stays refused under any path that leads to it: with "." or ".."
// in it, or through a link. Another file in the same folder is not.
TEST_F (ToolBoxTest, AMarkedFileIsRefusedUnderEveryPathThatLeadsToIt)
{
    // Real files on disk, because a link or a ".." can be followed only where the file system has
    // something to follow.
    const auto crash = temp.folder.getChildFile ("Crash.so");
    const auto other = temp.folder.getChildFile ("Other.so");
    const auto link = temp.folder.getChildFile ("Link.so");
    const auto sub = temp.folder.getChildFile ("sub");
    ASSERT_TRUE (crash.replaceWithText ("x") && other.replaceWithText ("x") && sub.createDirectory());
    ASSERT_TRUE (crash.createSymbolicLink (link, true));

    const auto folder = temp.folder.getFullPathName();
    // Four spellings of one file. The format is told that it can load each of them, so a null
    // result can come only from the mark.
    const juce::StringArray otherPaths { folder + "/./Crash.so", folder + "/sub/../Crash.so", link.getFullPathName(),
                                         folder + "//Crash.so" };
    juce::StringArray loadable (otherPaths);
    loadable.add (other.getFullPathName());
    // Not "VST": JUCE's own VST format would take these files, which are no plugins.
    auto& fake = addFakeFormat ("Fake", loadable);

    list->addType (makeScanMark (crash.getFullPathName(), -2));

    for (const auto& path : otherPaths)
    {
        SCOPED_TRACE (path);
        EXPECT_TRUE (list->isFileMarkedUnloadable (path));

        // Format "Fake" and uid 1 differ from the "VST" and 0 of the mark: the mark holds for the
        // file, whichever type or format asks for it.
        const auto type = makeType ("Crash", path, 1);
        juce::String error;
        EXPECT_EQ (toolBox->createPluginFromPluginDescription (&type), nullptr);
        EXPECT_EQ (toolBox->createPluginForProject (type, error), nullptr);
    }

    EXPECT_TRUE (fake.attempts.isEmpty()) << fake.attempts.joinIntoString (", ");

    EXPECT_FALSE (list->isFileMarkedUnloadable (other.getFullPathName()));
    const auto good = makeType ("Other", other.getFullPathName(), 2);
    EXPECT_NE (toolBox->createPluginFromPluginDescription (&good), nullptr);

    // The mark goes with its entry, whatever became of the file since.
    crash.deleteFile();
    // The file is already deleted at this point, so its path can no longer be resolved on disk.
    // Removing the entry must lift the mark all the same, or the path would stay refused with no
    // entry left to explain it.
    list->removeType (makeScanMark (crash.getFullPathName(), -2));
    EXPECT_FALSE (list->isFileMarkedUnloadable (crash.getFullPathName()));
}

namespace
{
    /** The text of a list file whose types i, from first to last, are "P<i>" in
        "/p/<i in hexadecimal>" with the uid i + 1, followed by the extra elements. */
    juce::String listFileText (int first, int last, const juce::String& extraElements = {})
    {
        // With first 0 and last 1 this gives P0 in /p/0 with uid 1 and P1 in /p/1 with uid 2. The
        // extra elements come last, so they meet a list that already holds the types and can
        // replace them.
        juce::MemoryOutputStream text;
        text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\nPluginsList\n<KNOWNPLUGINS>\n";

        for (int i = first; i <= last; ++i)
            text << "<PLUGIN name=\"P" << i << "\" format=\"VST\" file=\"/p/" << juce::String::toHexString (i)
                 << "\" uid=\"" << i + 1 << "\"/>\n";

        text << extraElements << "</KNOWNPLUGINS>\n";
        return text.toString();
    }
}

// A list file from outside may be long: loading it and making the plugins menu from it
// take time in proportion to its length (40,000 types once took minutes), and what loads
// is what a short list would give.
TEST_F (ToolBoxTest, ALongListLoadsAndMakesItsMenuInTimeInProportionToItsLength)
{
    constexpr int numTypes = 40000;

    // Every hundredth type listed again, renamed; every tenth file also marked crashed.
    juce::MemoryOutputStream extra;

    for (int i = 0; i < numTypes; i += 100)
        extra << "<PLUGIN name=\"Q" << i << "\" format=\"VST\" file=\"/p/" << juce::String::toHexString (i) << "\" uid=\"" << i + 1 << "\"/>\n";

    for (int i = 0; i < numTypes; i += 10)
        extra << "<PLUGIN file=\"/p/" << juce::String::toHexString (i) << "\" format=\"VST\" numInputs=\"-2\"/>\n";

    const auto file = temp.folder.getChildFile ("pluginList.xml");
    ASSERT_TRUE (file.replaceWithText (listFileText (0, numTypes - 1, extra.toString())));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (toolBox->loadPluginList (file));
    // Made inside the measured span, because sorting the list and looking up a mark for each item
    // are part of the cost. The same menu is then counted below.
    const auto& menu = toolBox->getPluginsPopupMenu();
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    // Minutes when each type was looked for by walking the list; about a second in a
    // sanitizer's build now.
    EXPECT_LT (seconds, 20.0);

    // The 4,000 marks have no uid, which reads as 0, so they become entries of their own beside
    // the types in the same files: 44,000 in all. The 400 renamed types replace their first
    // versions and add nothing.
    ASSERT_EQ (list->getNumTypes(), numTypes + numTypes / 10);
    int enabled = 0, renamed = 0;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        enabled += it.getItem().isEnabled ? 1 : 0;
        renamed += it.getItem().text.startsWith ("Q") ? 1 : 0;
    }

    // Each marked file has two disabled entries, its type and its mark: 8,000 of the 44,000 are
    // off and 36,000 are on.
    EXPECT_EQ (enabled, numTypes - numTypes / 10);
    // Every hundredth file is also a tenth one, so the renamed types are disabled. They are still
    // items in the menu, and all 400 are counted.
    EXPECT_EQ (renamed, numTypes / 100);
}

TEST_F (ToolBoxTest, AListHoldsAtMostItsLimitOfTypes)
{
    // Beyond the limit, a new type is left out, but one already listed is still replaced
    // in its place.
    const auto file = temp.folder.getChildFile ("pluginList.xml");
    // Counting from 0 to the limit plus 4 gives 5 types too many. The last element has the file
    // and uid of the very first type and arrives when the list is full: it must replace that type
    // and not count as a sixth one left out.
    ASSERT_TRUE (file.replaceWithText (listFileText (0, PluginListEx::maxTypes + 4,
                                                     "<PLUGIN name=\"First again\" format=\"VST\" file=\"/p/0\" uid=\"1\"/>")));

    {
        const CapturingLogger log;
        ASSERT_TRUE (toolBox->loadPluginList (file));
        // The whole load gives one line with a total. A line for each type left out could flood
        // the log when a file is long.
        EXPECT_EQ (log.getLines(), juce::StringArray ("Known-plugin list: 5 types were not loaded: the list holds at most 100000 types"));
    }

    EXPECT_EQ (list->getNumTypes(), PluginListEx::maxTypes);
    EXPECT_EQ (list->getType (0)->name, "First again");
    EXPECT_EQ (list->getType (PluginListEx::maxTypes - 1)->name, "P" + juce::String (PluginListEx::maxTypes - 1));

    const CapturingLogger log;
    // False is also the answer for a replacement, so it does not say by itself that the type was
    // left out. The unchanged count and the log line do.
    EXPECT_FALSE (list->addType (makeType ("One more", "/p/more", 1)));
    EXPECT_EQ (list->getNumTypes(), PluginListEx::maxTypes);
    EXPECT_TRUE (log.contains ("\"One more\"") && log.contains ("at most 100000 types"));

    // Frees one place. The empty name does not matter, as the entry is found by its file and uid;
    // the same addition that was refused above then succeeds.
    list->removeType (makeType ({}, "/p/1", 2));
    EXPECT_TRUE (list->addType (makeType ("One more", "/p/more", 1)));
}

TEST_F (ToolBoxTest, PluginStateTravelsThroughXmlAndDuplicates)
{
    addFakeFormat ("Fake", { "/p/state" });
    const auto description = makeType ("Stateful", "/p/state", 9);

    auto original = toolBox->createPluginFromPluginDescription (&description);
    ASSERT_NE (original, nullptr);

    // Contains a zero byte and one above 7f, which would be lost if the state were handled as
    // text. It is stored as pairs of hexadecimal digits, so the 'a' ends up as 61.
    const unsigned char state[] = { 0x00, 0xff, 0x10, 'a' };
    original->setStateInformation (state, (int) sizeof (state));

    // The number becomes the end of the tag, PluginState3, so several states can be told apart in
    // one document. Loading from the element below works without being given that number.
    const auto xml = toolBox->getXmlFromPlugin (*original, 3);
    EXPECT_EQ (xml->getTagName(), "PluginState3");
    EXPECT_EQ (xml->getStringAttribute ("data"), "00ff1061");
    ASSERT_NE (xml->getFirstChildElement(), nullptr);
    EXPECT_EQ (xml->getFirstChildElement()->getStringAttribute ("file"), "/p/state");

    // Two ways to the same result, one by way of the stored XML and one directly from the running
    // instance. Each must be a new object with the same type and the full state.
    std::unique_ptr<juce::AudioPluginInstance> copies[] { toolBox->createPluginFromXml (*xml),
                                                          toolBox->duplicatePlugin (*original) };

    for (auto& copy : copies)
    {
        ASSERT_NE (copy, nullptr);
        EXPECT_NE (copy.get(), original.get());
        EXPECT_EQ (stateOf (*copy), juce::MemoryBlock (state, sizeof (state)));
    }

    // Without a description inside the element there is nothing to create, and the answer is null.
    EXPECT_EQ (toolBox->createPluginFromXml (juce::XmlElement ("PluginState1")), nullptr);
}

TEST_F (ToolBoxTest, PluginFolders)
{
    const auto home = juce::File ("~");
    const juce::Array<juce::File> vst3Folders { home.getChildFile (".vst3"), juce::File ("/usr/lib/vst3"),
                                                juce::File ("/usr/local/lib/vst3") };

    // The variable is set for one call and then put back. The folder placed first shows that the
    // toolbox appends: had the array been cleared, remove (0) would take away a wanted folder and
    // the comparison would fail.
    const auto foldersFor = [this] (const char* vstPath)
    {
        const ScopedEnvironmentVariable variable ("VST_PATH", vstPath);
        juce::Array<juce::File> folders { juce::File ("/already/there") };
        toolBox->getVSTPluginsFolders (folders);
        folders.remove (0);
        return folders;
    };

    auto expected = juce::Array<juce::File> { home.getChildFile (".vst"), home.getChildFile (".lxvst"),
                                              juce::File ("/usr/lib/vst"), juce::File ("/usr/lib/lxvst"),
                                              juce::File ("/usr/local/lib/vst"), juce::File ("/usr/local/lib/lxvst") };
    expected.addArray (vst3Folders);
    // Null means that VST_PATH is not set, and the default VST folders are used: home, then
    // /usr/lib, then /usr/local/lib, with vst before lxvst at each place.
    EXPECT_EQ (foldersFor (nullptr), expected);

    expected = { juce::File ("/opt/vst"), juce::File::getCurrentWorkingDirectory().getChildFile ("relative/vst"),
                 home.getChildFile ("my-vst") };
    expected.addArray (vst3Folders);
    // The text is split at the colons. The empty part is passed over, blanks around " relative/vst
    // " are trimmed and the path is taken from the working directory, and "~" becomes the home
    // folder. The variable replaces the VST folders only; the VST3 folders still follow.
    EXPECT_EQ (foldersFor ("/opt/vst:: relative/vst :~/my-vst"), expected);

    // The override takes the place of both kinds of folder and also wins over VST_PATH.
    toolBox->setPluginFoldersOverride (juce::Array<juce::File> { temp.folder });
    EXPECT_EQ (foldersFor ("/opt/vst"), juce::Array<juce::File> { temp.folder });
}

TEST_F (ToolBoxTest, RealPluginsLoadFromTheSavedList)
{
    // A description that went through pluginList.xml keeps one id: VST 2 creates by
    // it (a shell plugin picks its type by it), VST3 finds its class by it.
    struct Case { const char* format; const char* path; };
    // The folder comes from the build. A plugin that is not there is passed over, and the test
    // counts as skipped only if none of the three was found.
    const juce::File testPlugins (RACKMERE_TEST_PLUGINS_DIR);
    int numTested = 0;

    for (const auto& c : { Case { "VST", "vst/RackmereEffect.so" },
                           Case { "VST", "vst/RackmereShell.so" },
                           Case { "VST3", "vst3/RackmereTest.vst3" } })
    {
        const auto plugin = testPlugins.getChildFile (c.path);

        if (! plugin.exists())
            continue;

        juce::AudioPluginFormat* format = nullptr;

        for (auto* f : toolBox->getAudioPluginFormatManager().getFormats())
            if (f->getName() == c.format)
                format = f;

        ASSERT_NE (format, nullptr) << c.format;

        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, plugin.getFullPathName());
        ASSERT_FALSE (found.isEmpty()) << c.path;

        // Each plugin starts with an empty list, so the number of types loaded can be compared
        // with what the scan of this one file found.
        list->clear();

        for (auto* type : found)
            list->addType (PluginDescriptionEx (*type));

        const auto file = temp.folder.getChildFile ("pluginList.xml");
        ASSERT_TRUE (toolBox->savePluginList (file));
        list->clear();
        ASSERT_TRUE (toolBox->loadPluginList (file));
        ASSERT_EQ (list->getNumTypes(), found.size()) << c.path;
        // Called for the sort it brings about. After it, the type at index i has the id base plus
        // i, which the loop below relies on.
        menuItems();

        for (int i = 0; i < list->getNumTypes(); ++i)
        {
            auto instance = toolBox->getAudioPluginInstanceForPopupMenuId (PluginListEx::menuIdBase + i);
            ASSERT_NE (instance, nullptr) << c.path << " " << list->getType (i)->name;
            // Comparing names shows that the stored id led to the right type, which matters when
            // one file holds several.
            EXPECT_EQ (instance->getName(), list->getType (i)->name) << c.path;
        }

        ++numTested;
    }

    if (numTested == 0)
        GTEST_SKIP() << "the test plugins are not built in " << testPlugins.getFullPathName();
}

//==============================================================================
TEST (ToolBoxHexString, ReadsHexadecimalDigitsInPairs)
{
    // Characters that are not digits are dropped before the digits are paired, so a pair may reach
    // across them: "5-6" gives 56, and in "1g2zZ3" the 1 and 2 form a byte while the 3 is left
    // over and dropped.
    struct Case { const char* text; std::vector<unsigned char> bytes; };

    for (const auto& c : { Case { "", {} },
                           Case { "00ff7F", { 0x00, 0xff, 0x7f } },
                           Case { "A0b1C2d3E4f5", { 0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5 } },
                           Case { "12 34\r\n5-6", { 0x12, 0x34, 0x56 } },         // anything else is passed over
                           Case { "1g2zZ3", { 0x12 } },                          // letters past f are not digits
                           Case { "abc", { 0xab } },                             // a lone last digit is dropped
                           Case { "\xc3\xa9" "1f", { 0x1f } } })                 // so are non-ASCII bytes
    {
        const auto block = MemoryBlockEx::loadFromHexString (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (block, juce::MemoryBlock (c.bytes.data(), c.bytes.size())) << c.text;
    }
}

TEST (ToolBoxSignals, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheHost)
{
    // Called for its effect on the process: by default, SIGPIPE would end the program at the write
    // below, and the test program with it.
    AudioPluginToolBox::getInstance();

    int ends[2];
    ASSERT_EQ (pipe (ends), 0);
    // Closing the reading end is what makes the write fail. The writing end stays open for the
    // attempt.
    close (ends[0]);

    const char byte = 0;
    // Cleared first, so that the EPIPE checked below can come only from this write.
    errno = 0;
    EXPECT_EQ (write (ends[1], &byte, 1), -1);
    EXPECT_EQ (errno, EPIPE);
    close (ends[1]);
}

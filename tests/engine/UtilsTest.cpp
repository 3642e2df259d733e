/*
 * Checks two sets of free helper functions against literal expected values: general ones (note
 * names, paths, musical time, audio buffers, hex text, checksums) and native ones (running
 * programs, reading a property list, X11 windows, cursors). Much of what they touch is state
 * shared by the process, namely environment variables, the bundle folder override and the X error
 * handler, so small scope objects and fixtures change it and put it back around the tests. File
 * tests work in a scratch folder with a random name. The window tests share one GUI initialiser
 * for the whole suite, and those that need a real X server skip themselves when there is no
 * display.
 */
#include <gtest/gtest.h>

// The window tests ask the X server how windows are nested, through the
// framework's own X11 declarations; they are only declared when this is set
// before the framework's GUI header is first included.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "misc/nativeUtils.h"
#include "misc/utils.h"
#include "tests/support/CapturingLogger.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace
{
    /** A fresh folder under the temporary directory, removed with everything in it. */
    struct ScratchFolder
    {
        ScratchFolder()
        {
            // The random Uuid keeps test programs that run at the same time from sharing, and then
            // deleting, one another's folder.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("rackmere-utils-test-" + juce::Uuid().toString());
            folder.createDirectory();
        }

        ~ScratchFolder()    { folder.deleteRecursively(); }

        juce::File folder;
    };

    /** Sets an environment variable (or unsets it for nullptr) and puts the old
        value back when it goes. */
    class ScopedEnvironmentVariable
    {
    public:
        // Keeps the name pointer without copying the text, so the name must outlive this object.
        // The tests pass string literals.
        ScopedEnvironmentVariable (const char* nameToUse, const char* value)
            : name (nameToUse)
        {
            // The old value is copied into a string before apply() runs, because a later setenv or
            // unsetenv may invalidate the pointer that getenv returned.
            if (const char* old = std::getenv (name))
                previous = std::string (old);

            apply (value);
        }

        ~ScopedEnvironmentVariable()
        {
            // A variable that did not exist before is unset again rather than left as an empty
            // string, since programs can tell the two apart.
            apply (hadPrevious() ? previous->c_str() : nullptr);
        }

    private:
        bool hadPrevious() const    { return previous.has_value(); }

        void apply (const char* value)
        {
            // The final 1 tells setenv to overwrite; with 0 an existing value such as HOME would
            // silently stay in force.
            if (value != nullptr)
                setenv (name, value, 1);
            else
                unsetenv (name);
        }

        const char* name;
        // Stays empty when the variable was not set at construction, which the destructor reads as
        // "unset it".
        std::optional<std::string> previous;
    };

    /** Every test that points the bundle folder somewhere puts it back. */
    struct ScopedBundleFolder
    {
        // The override is one setting for the process and is not stacked: the destructor clears it
        // instead of bringing back an earlier one, so two of these must not be nested.
        explicit ScopedBundleFolder (const juce::File& bundle)    { setBundleFolderOverride (bundle); }
        ~ScopedBundleFolder()                                      { setBundleFolderOverride ({}); }
    };

    // Copies the stream's whole content. The size comes from getDataSize(), not from the write
    // position, because the checksum call leaves that position just behind the field, in the
    // middle of the data.
    std::vector<uint8_t> bytesOf (const juce::MemoryOutputStream& stream)
    {
        auto* data = static_cast<const uint8_t*> (stream.getData());
        return { data, data + stream.getDataSize() };
    }

    // Puts the lowest byte first: 02 01 00 00 gives 0x02 + 0x0100 = 258. There is no bounds check,
    // so offset + 3 must lie inside the vector.
    uint32_t littleEndianFieldAt (const std::vector<uint8_t>& bytes, size_t offset)
    {
        // The casts come before the shifts because a uint8_t would otherwise be promoted to a
        // signed int, and a byte of 0x80 or more shifted by 24 would not fit in it.
        return (uint32_t) bytes[offset] | ((uint32_t) bytes[offset + 1] << 8)
             | ((uint32_t) bytes[offset + 2] << 16) | ((uint32_t) bytes[offset + 3] << 24);
    }

    // The tests' own reckoning of the expected checksum, independent of the code under test.
    // Unsigned arithmetic makes it wrap modulo 2^32.
    uint32_t unsignedSum (const std::vector<uint8_t>& bytes, size_t from)
    {
        uint32_t sum = 0;

        for (size_t i = from; i < bytes.size(); ++i)
            sum += bytes[i];

        return sum;
    }

    bool checksumHolds (const std::vector<uint8_t>& bytes, int offset)
    {
        // The false means the stream reads straight from the vector without copying it, so the
        // vector must live as long as the stream.
        juce::MemoryInputStream input (bytes.data(), bytes.size(), false);
        return checkChecksum (input, offset);
    }
}

//==============================================================================
TEST (UtilsNoteNames, NameThenOctaveForAnyNote)
{
    // The octave is the note divided by 12, rounded down, minus 2: 60 gives 5 - 2 = 3, and -1
    // gives -1 - 2 = -3 with pitch 11, hence B-3. For the smallest int the rounded quotient is
    // -178956971 and the pitch left over is 4, hence E-178956973.
    const struct { int note; const char* name; } cases[] =
    {
        { 60, "C3" }, { 61, "C#3" }, { 64, "E3" }, { 69, "A3" }, { 71, "B3" },
        { 0, "C-2" }, { 11, "B-2" }, { 12, "C-1" }, { 127, "G8" },
        // Outside the MIDI range the octave keeps counting down (floor division) or up.
        { -1, "B-3" }, { -12, "C-3" }, { -13, "B-4" }, { 128, "G#8" }, { 132, "C9" },
        { std::numeric_limits<int>::min(), "E-178956973" },
        { std::numeric_limits<int>::max(), "G178956968" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (noteToString (c.note), c.name) << "note " << c.note;
}

TEST (UtilsNoteNames, BlackKeysRepeatInEveryOctave)
{
    // Indexed by pitch within the octave, starting at C, so the black keys are 1, 3, 6, 8 and 10.
    const bool blackInOctave[] = { false, true, false, true, false, false, true, false, true, false, true, false };

    // The negative octaves matter because % in C++ keeps the sign of the left operand: -11 % 12 is
    // -11, which would miss the table unless it is brought back into 0 to 11.
    for (int octaveStart : { -24, -12, 0, 60, 120 })
        for (int pitch = 0; pitch < 12; ++pitch)
            EXPECT_EQ (isBlackKey (octaveStart + pitch), blackInOctave[pitch]) << "note " << octaveStart + pitch;
}

//==============================================================================
class UtilsFiles : public testing::Test
{
protected:
    // Clears the override even after a failed assertion, so a test that stops halfway cannot
    // redirect the paths of the next one. The scratch folder goes later, with the fixture object
    // itself.
    void TearDown() override    { setBundleFolderOverride ({}); }

    juce::File root() const     { return scratch.folder; }

    ScratchFolder scratch;
};

TEST_F (UtilsFiles, AppDataFileIsInTheUsersConfigFolderWhichItCreates)
{
    // The user's application-data folder is ~/.config, so a temporary home keeps
    // the test away from the real one.
    const ScopedEnvironmentVariable home ("HOME", root().getFullPathName().toRawUTF8());
    // By the XDG convention this variable can move the config folder elsewhere. With it unset, the
    // expected path depends on HOME alone.
    const ScopedEnvironmentVariable configHome ("XDG_CONFIG_HOME", nullptr);

    const auto file = appDataFile ("Maker", "Product", "x.xml", true);

    EXPECT_EQ (file.getFullPathName(), root().getFullPathName() + "/.config/Maker/Product/x.xml");
    // The line before pins the literal path; this one ties it to the framework's own lookup, so
    // the two have to agree.
    EXPECT_EQ (file, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Maker/Product/x.xml"));
    EXPECT_TRUE (file.getParentDirectory().isDirectory());
    // The folders are made but the file is not: the caller gets a path that it may still have to
    // create.
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (file.replaceWithText ("<settings/>"));

    // Asking again leaves what is there alone.
    EXPECT_EQ (appDataFile ("Maker", "Product", "x.xml", true), file);
    EXPECT_EQ (file.loadFileAsString(), "<settings/>");
}

TEST_F (UtilsFiles, AppDataFileOfTheCommonFolder)
{
    const auto common = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
    // The random suffix makes it very unlikely that the name belongs to a real folder in this
    // shared place, which the test later deletes.
    const auto maker = "RackmereTest" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    // Has to be asked before appDataFile() runs, since that call may create the folder and the
    // answer would then say nothing about who owned it.
    const bool makerFolderExisted = common.getChildFile (maker).exists();

    const auto file = appDataFile (maker, "Product", "x.xml", false);

    EXPECT_EQ (file, common.getChildFile (maker).getChildFile ("Product").getChildFile ("x.xml"));

    // Made when this user may write there; either way nothing of it may stay behind.
    if (! makerFolderExisted)
        common.getChildFile (maker).deleteRecursively();
}

TEST_F (UtilsFiles, WorkingDirFileIsInTheBundlesResources)
{
    const auto bundle = root().getChildFile ("Some.app");

    {
        // Lives in an inner block so that the override has ended by the time the second half asks
        // for the default folder.
        const ScopedBundleFolder pointedAt (bundle);

        EXPECT_EQ (getBundleFolder(), bundle);
        EXPECT_EQ (workingDirFile ("a.png").getFullPathName(), bundle.getFullPathName() + "/Contents/Resources/a.png");
        // An item that is itself a bundle is still looked up among the resources, like a plain
        // file.
        EXPECT_EQ (workingDirFile ("Scanling32.app"), bundle.getChildFile ("Contents/Resources/Scanling32.app"));
    }

    // Without the override, the test program (which lies in no bundle) stands for
    // its own bundle folder.
    const auto exeFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    EXPECT_EQ (getBundleFolder(), exeFolder);
    EXPECT_EQ (workingDirFile ("a.png"), exeFolder.getChildFile ("Contents/Resources/a.png"));
    // The executable's folder equals the bundle folder here, but this path has no
    // Contents/Resources in it.
    EXPECT_EQ (exeDirFile ("tool"), exeFolder.getChildFile ("tool"));
}

TEST_F (UtilsFiles, BundleFolderIsFoundFromTheExecutable)
{
    // The folder above Contents/Linux is the bundle. When either of those two names is missing, as
    // in the last three rows, the executable's own folder stands in. Nothing here has to exist on
    // disk, because the paths are merely taken apart.
    const struct { const char* executable; const char* bundle; } cases[] =
    {
        { "/opt/Rackmere.app/Contents/Linux/Rackmere",     "/opt/Rackmere.app" },
        { "/opt/Other Name.app/Contents/Linux/tool",       "/opt/Other Name.app" },
        { "/opt/build/tests/engine_tests",                 "/opt/build/tests" },
        { "/opt/Rackmere.app/Contents/MacOS/Rackmere",     "/opt/Rackmere.app/Contents/MacOS" },
        { "/opt/Rackmere.app/Linux/Rackmere",              "/opt/Rackmere.app/Linux" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bundleFolderForExecutable (juce::File (c.executable)).getFullPathName(), c.bundle) << c.executable;
}

TEST_F (UtilsFiles, AppNameFallsBackWithoutAnApplication)
{
    // A precondition: with a running application object its name could be returned, and the
    // fallback below would not be tested.
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);
    EXPECT_EQ (getAppName ("Error"), "Error");
    EXPECT_EQ (getAppName ({}), juce::String());
}

TEST_F (UtilsFiles, InventFileSkipsNamesInUse)
{
    const auto base = root().getChildFile ("take").getFullPathName();

    // The extension may come with or without its dot; both calls must give take.wav and not
    // take..wav. The name stays the same because the call does not create the file.
    EXPECT_EQ (inventFile (base, "wav"), root().getChildFile ("take.wav"));
    EXPECT_EQ (inventFile (base, ".wav"), root().getChildFile ("take.wav"));

    ASSERT_TRUE (root().getChildFile ("take.wav").create().wasOk());
    EXPECT_EQ (inventFile (base, "wav"), root().getChildFile ("take_1.wav"));

    ASSERT_TRUE (root().getChildFile ("take_1.wav").create().wasOk());
    // With take, take_1 and take_3 in use the answer is take_2: the first free number counts, not
    // the one after the highest.
    ASSERT_TRUE (root().getChildFile ("take_3.wav").create().wasOk());
    EXPECT_EQ (inventFile (base, ".wav"), root().getChildFile ("take_2.wav"));

    // Another extension is another name.
    EXPECT_EQ (inventFile (base, "aif"), root().getChildFile ("take.aif"));
}

TEST_F (UtilsFiles, FilesInDirMatchTheExtensionAndDescendOnlyWhenAsked)
{
    // The names cover a different case (b.WAV), a file called just "wav" that has no extension,
    // and two levels of subfolders. Creating a file also creates the folders above it.
    for (auto* name : { "a.wav", "b.WAV", "c.txt", "wav", "sub/d.wav", "sub/deeper/e.wav", "sub/f.aif" })
        ASSERT_TRUE (root().getChildFile (name).create().wasOk()) << name;

    // Turns the results into one comparable string. Paths are made relative because the scratch
    // folder's name is random, and sorted because the order of a directory listing is not fixed.
    const auto namesOf = [this] (const juce::Array<juce::File>& files)
    {
        juce::StringArray names;

        for (auto& f : files)
            names.add (f.getRelativePathFrom (root()));

        names.sort (false);
        return names.joinIntoString (" ");
    };

    juce::Array<juce::File> flat;
    getFilesInDir (flat, root(), ".wav", false);
    EXPECT_EQ (namesOf (flat), "a.wav b.WAV");

    // Results are appended to what the array already holds.
    juce::Array<juce::File> deep { root().getChildFile ("kept") };
    getFilesInDir (deep, root(), "wav", true);
    // "kept" was in the array before the call, so its presence shows that the array was not
    // cleared. It sorts between b.WAV and sub/ by plain character order.
    EXPECT_EQ (namesOf (deep), "a.wav b.WAV kept sub/d.wav sub/deeper/e.wav");

    juce::Array<juce::File> none;
    // A folder that does not exist adds nothing, even when the search is recursive.
    getFilesInDir (none, root().getChildFile ("missing"), ".wav", true);
    EXPECT_TRUE (none.isEmpty());
}

TEST (UtilsAudioFiles, WaveAndAiffAreAudioFilesWhateverTheCase)
{
    // The extension alone decides, as none of these files exists. It must be the last one
    // (a.wav.txt fails, x.y.aiff passes) and must match as a whole, so .wave fails.
    const struct { const char* path; bool valid; } cases[] =
    {
        { "/s/a.wav", true }, { "/s/a.WAV", true }, { "/s/a.aif", true }, { "/s/a.AIFF", true }, { "/s/x.y.aiff", true },
        { "/s/a.mp3", false }, { "/s/a.wave", false }, { "/s/wav", false }, { "/s/a.wav.txt", false }, { "/s/a", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isValidAudioFile (juce::File (c.path)), c.valid) << c.path;
}

//==============================================================================
TEST (UtilsMusicalTime, ShuffleMovesTheOffbeatSixteenthAndKeepsTheEighths)
{
    // The second sixteenth of each eighth moves late by half the amount of a sixteenth.
    EXPECT_DOUBLE_EQ (shuffleWarp (0.25, 0.5), 0.375);
    // 2.75 is 0.25 past the eighth at 2.5. Half of a sixteenth is 0.5 * 0.25 = 0.125, which moves
    // it to 2.875.
    EXPECT_DOUBLE_EQ (shuffleWarp (2.75, 0.5), 2.875);
    // Within the first sixteenth the time stretches.
    EXPECT_DOUBLE_EQ (shuffleWarp (0.125, 0.5), 0.1875);

    // Eighths are fixed points for each amount, so the shuffle cannot drift however far into the
    // song it is applied.
    for (double eighth : { 0.0, 0.5, 1.0, 7.5, 100.0 })
        for (double amount : { 0.0, 0.3, 0.9 })
            EXPECT_DOUBLE_EQ (shuffleWarp (eighth, amount), eighth) << eighth << " " << amount;

    for (double ppq : { 0.1, 0.3, 1.7 })
        EXPECT_DOUBLE_EQ (shuffleWarp (ppq, 0.0), ppq);
}

TEST (UtilsMusicalTime, ShuffleUnWarpUndoesShuffleWarp)
{
    // The amounts stay below 1. At 1 the offbeat at 0.25 would land on the next eighth, 0.5,
    // leaving the second half of the eighth no length, and there would be nothing to invert.
    for (double amount : { 0.0, 0.2, 0.5, 0.75, 0.99 })
    {
        // The positions lie on an eighth, before the offbeat, exactly on it, and after it, so both
        // slopes of the warp and the joint between them are tried.
        for (double ppq : { 0.0, 0.05, 0.2, 0.25, 0.3, 0.4999, 1.125, 3.7, 17.43, 1000.3 })
        {
            EXPECT_NEAR (shuffleUnWarp (shuffleWarp (ppq, amount), amount), ppq, 1e-9) << ppq << " " << amount;
            // The reverse order is checked as well, as it feeds unwarped positions through the
            // inverse first and so meets the joint from the other side.
            EXPECT_NEAR (shuffleWarp (shuffleUnWarp (ppq, amount), amount), ppq, 1e-9) << ppq << " " << amount;
        }
    }
}

TEST (UtilsMusicalTime, PositionsWithinABlock)
{
    // A block of 512 samples from quarter note 1 to 2.
    EXPECT_DOUBLE_EQ (samplePosToPPQ (1.0, 2.0, 0, 512), 1.0);
    EXPECT_DOUBLE_EQ (samplePosToPPQ (1.0, 2.0, 256, 512), 1.5);
    // Sample 512 is one past the block and is held at the last sample, 511. A position at or
    // before the start is held at sample 0 in the same way.
    EXPECT_DOUBLE_EQ (samplePosToPPQ (1.0, 2.0, 512, 512), 1.0 + 511.0 / 512.0);
    EXPECT_DOUBLE_EQ (samplePosToPPQ (1.0, 2.0, -5, 512), 1.0);
    // A block without samples gives its start, where a plain division would have a zero divisor.
    EXPECT_DOUBLE_EQ (samplePosToPPQ (1.0, 2.0, 3, 0), 1.0);

    EXPECT_EQ (ppqToSamplePos (1.0, 2.0, 1.5, 512), 256);
    // A position between two samples goes down to the earlier one: 300.9 becomes 300.
    EXPECT_EQ (ppqToSamplePos (1.0, 2.0, 1.0 + 300.9 / 512.0, 512), 300);
    EXPECT_EQ (ppqToSamplePos (1.0, 2.0, 0.5, 512), 0);
    EXPECT_EQ (ppqToSamplePos (1.0, 2.0, 2.0, 512), 511);
    // Far beyond what an int can hold, so the limit has to be applied before the conversion, which
    // is undefined for such values.
    EXPECT_EQ (ppqToSamplePos (1.0, 2.0, 1e300, 512), 511);
    // Without samples there is no last index to clamp to, and the result is 0 rather than -1.
    EXPECT_EQ (ppqToSamplePos (1.0, 2.0, 1.5, 0), 0);
    // An empty span cannot place anything; it must not overflow either.
    EXPECT_EQ (ppqToSamplePos (1.0, 1.0, 1.0, 512), 0);
    // With no length to divide by, a position after the start ends up at the last sample, while
    // one at the start gives 0.
    EXPECT_EQ (ppqToSamplePos (1.0, 1.0, 1.5, 512), 511);
}

TEST (UtilsMusicalTime, QuarterNotesSecondsAndSamples)
{
    // Seconds are quarter notes * 60 / tempo: 2 * 60 / 120 = 1, and below 3 * 60 / 90 = 2.
    EXPECT_DOUBLE_EQ (ppqToSeconds (2.0, 120.0), 1.0);
    EXPECT_DOUBLE_EQ (ppqToSeconds (3.0, 90.0), 2.0);
    EXPECT_DOUBLE_EQ (secondsToPPQ (1.0, 120.0), 2.0);
    EXPECT_DOUBLE_EQ (secondsToPPQ (ppqToSeconds (5.25, 133.0), 133.0), 5.25);
    // Two quarters at 120 last one second, which is 44100 samples at this rate.
    EXPECT_DOUBLE_EQ (ppqToSamples (2.0, 120.0, 44100.0), 44100.0);
    EXPECT_DOUBLE_EQ (ppqToSamples (1.0, 60.0, 48000.0), 48000.0);
}

TEST (UtilsScreenUnits, PixelsAndUnitsMapOntoEachOther)
{
    EXPECT_DOUBLE_EQ (xToUnits (0, 200, -1.0, 1.0), -1.0);
    // 50 of 200 pixels is a quarter of the range from -1 to 1: -1 + 0.25 * 2 = -0.5.
    EXPECT_DOUBLE_EQ (xToUnits (50, 200, -1.0, 1.0), -0.5);
    EXPECT_DOUBLE_EQ (xToUnits (200, 200, -1.0, 1.0), 1.0);
    // A width of zero gives the lower end of the range instead of dividing by it.
    EXPECT_DOUBLE_EQ (xToUnits (10, 0, 3.0, 4.0), 3.0);

    EXPECT_EQ (unitsToX (-0.5, -1.0, 1.0, 200), 50);
    EXPECT_EQ (unitsToX (-1.0 + 2.0 * 50.9 / 200.0, -1.0, 1.0, 200), 50);
    // Truncation goes toward zero on both sides.
    EXPECT_EQ (unitsToX (-1.0 - 2.0 * 2.5 / 200.0, -1.0, 1.0, 200), -2);
    // A range with equal ends has no scale, so the answer is pixel 0.
    EXPECT_EQ (unitsToX (5.0, 2.0, 2.0, 200), 0);
    // A result too large for an int is held at the largest one instead of overflowing.
    EXPECT_EQ (unitsToX (1e300, 0.0, 1.0, 200), std::numeric_limits<int>::max());
}

//==============================================================================
TEST (UtilsAudio, PeaksAndMagnitudes)
{
    juce::AudioSampleBuffer buffer (2, 4);
    const float left[]  = { 0.1f, -0.2f, 0.05f, 0.0f };
    const float right[] = { 0.0f, -0.7f, 0.3f, 0.0f };
    buffer.copyFrom (0, 0, left, 4);
    buffer.copyFrom (1, 0, right, 4);

    // The peak is taken from absolute values: the loudest sample is -0.7, reported as 0.7.
    EXPECT_FLOAT_EQ (getMagnitude (right, 4), 0.7f);
    // Just the first sample is read here, and it is 0, so the louder one behind it must not count.
    EXPECT_FLOAT_EQ (getMagnitude (right, 1), 0.0f);
    EXPECT_FLOAT_EQ (getMagnitude (right, 0), 0.0f);
    EXPECT_FLOAT_EQ (getMagnitude (nullptr, 3), 0.0f);

    // The second argument is the number of channels to look at. One channel sees just the left
    // peak of 0.2, two also see the right one of 0.7.
    EXPECT_FLOAT_EQ (findPeakInBuffer (buffer, 1), 0.2f);
    EXPECT_FLOAT_EQ (findPeakInBuffer (buffer, 2), 0.7f);
    // More channels than the buffer has are cut down to the two that exist, and zero or fewer give
    // 0.
    EXPECT_FLOAT_EQ (findPeakInBuffer (buffer, 9), 0.7f);
    EXPECT_FLOAT_EQ (findPeakInBuffer (buffer, 0), 0.0f);
    EXPECT_FLOAT_EQ (findPeakInBuffer (buffer, -1), 0.0f);

    buffer.setSample (1, 3, -3.0f);
    // The -3.0 just written is reported as 1.0, so the result is capped at full scale.
    EXPECT_FLOAT_EQ (findPeakInBuffer (buffer, 2), 1.0f);
}

TEST (UtilsAudio, QuietnessComparesSamplesWithTheirSign)
{
    juce::AudioSampleBuffer buffer (2, 3);
    // The buffer's memory is not initialised when it is made, so samples that are not set below
    // would otherwise be arbitrary.
    buffer.clear();
    buffer.setSample (0, 0, -0.9f);
    buffer.setSample (0, 2, -0.95f);
    buffer.setSample (1, 1, 0.2f);

    EXPECT_TRUE (isAudioBufferQuiet (&buffer, 0.5f));    // -0.9 is below 0.5
    EXPECT_TRUE (isAudioBufferQuiet (&buffer, 0.2f));    // equal is not above
    EXPECT_FALSE (isAudioBufferQuiet (&buffer, 0.15f));  // the second channel counts too
    // Compared with their sign, -0.9 and the cleared zeros both lie above -0.92, so the buffer is
    // not quiet.
    EXPECT_FALSE (isAudioBufferQuiet (&buffer, -0.92f));
    EXPECT_TRUE (isAudioBufferQuiet (nullptr, 0.0f));

    juce::AudioSampleBuffer empty;
    // With no samples, none can exceed the threshold, however low it is.
    EXPECT_TRUE (isAudioBufferQuiet (&empty, -1.0f));
}

TEST (UtilsAudio, NotesAddedToABufferAreLoggedWithTheirPositions)
{
    // A null buffer is accepted and ignored; the test would crash here otherwise.
    addNoteToMidiBuffer (nullptr, 0, 0x90, 60, 100);

    juce::MidiBuffer buffer;
    addNoteToMidiBuffer (&buffer, 17, 0x90, 60, 100);
    // A controller message, there to show that the buffer takes it while the log further down
    // leaves it out.
    addNoteToMidiBuffer (&buffer, 20, 0xb0, 7, 99);
    addNoteToMidiBuffer (&buffer, 30, 0x80, 60, 64);
    addNoteToMidiBuffer (&buffer, 40, 0x91, 62, 0);   // a note-on without velocity ends the note

    ASSERT_EQ (buffer.getNumEvents(), 4);
    // Reads the raw bytes back, so the status, note and velocity are known to be stored in that
    // order.
    const auto first = *buffer.begin();
    EXPECT_EQ (first.samplePosition, 17);
    ASSERT_EQ (first.numBytes, 3);
    EXPECT_EQ (first.data[0], 0x90);
    EXPECT_EQ (first.data[1], 60);
    EXPECT_EQ (first.data[2], 100);

    // Must exist before logMidiBuffer() is called, since it collects the lines that are checked
    // below.
    const CapturingLogger log;
    logMidiBuffer (buffer);

    // Four events give three lines, in order of position: the controller at 20 is missing, and the
    // note-on with velocity 0 at 40 appears as a note off.
    EXPECT_EQ (log.getLines(), juce::StringArray ({ "Note On (60,100) @samplePos 17",
                                                     "Note Off (60,64) @samplePos 30",
                                                     "Note Off (62,0) @samplePos 40" }));
}

TEST (UtilsAudio, OneThumbnailCacheForTheProcess)
{
    auto& cache = getGlobalAudioThumbnailCache();
    // The addresses are compared, as two separate caches could otherwise look alike.
    EXPECT_EQ (&cache, &getGlobalAudioThumbnailCache());
    EXPECT_EQ (cache.getTimeSliceThread().getThreadName(), "thumb cache");
}

//==============================================================================
TEST (UtilsHexString, PairsOfDigitsBecomeBytes)
{
    // White space may separate the pairs or be absent, and both letter cases are read. A maxBytes
    // of zero or less yields nothing.
    const struct { const char* text; int maxBytes; std::vector<uint8_t> bytes; } cases[] =
    {
        { "00 1a FF 7b",     8, { 0x00, 0x1a, 0xff, 0x7b } },
        { "001aff7B",        8, { 0x00, 0x1a, 0xff, 0x7b } },
        { "  aB\tcD \n",     8, { 0xab, 0xcd } },
        { "00 11 22 33",     2, { 0x00, 0x11 } },
        { "abc",             8, { 0xab } },            // a lone digit makes no byte
        { "12 zz 34",        8, { 0x12 } },            // stops at what is not a digit
        { "",                8, {} },
        { "1234",            0, {} },
        { "1234",           -3, {} },
    };

    for (const auto& c : cases)
    {
        uint8_t out[8];
        // 0xee is in none of the expected results, so a byte that still holds it was not written
        // to.
        std::fill (std::begin (out), std::end (out), 0xee);

        const int count = hexString2Memory (c.text, out, c.maxBytes);

        // Has to be an ASSERT: the count is used as a range into the array next, and a wrong one
        // could reach past its end.
        ASSERT_EQ (count, (int) c.bytes.size()) << c.text;
        EXPECT_EQ (std::vector<uint8_t> (out, out + count), c.bytes) << c.text;
        EXPECT_TRUE (std::all_of (out + count, std::end (out), [] (uint8_t b) { return b == 0xee; }))
            << "wrote past the bytes it returned for " << c.text;
    }

    // Without a destination nothing is written and the count is 0, although the text holds two
    // bytes.
    EXPECT_EQ (hexString2Memory ("1234", nullptr, 8), 0);
}

//==============================================================================
TEST (UtilsExecute, WaitsForTheProgramWhileDiscardingWhatItWrites)
{
    const ScratchFolder scratch;
    const auto marker = scratch.folder.getChildFile ("done marker.txt");

    // Writes far more than a pipe holds, closes its output, and only then, a little
    // later, leaves its mark: the call must drain the pipe and then wait for the exit.
    const std::string markerPath = marker.getFullPathName().toStdString();
    // With sh -c, the word after the script becomes $0, so "two words" is $1 and the marker's path
    // is $2. Output goes to both stdout and stderr, so a call that drained just one of them would
    // hang on the other.
    const char* arguments[] = { "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; "
                                      "exec >&- 2>&-; sleep 0.3; printf '%s' \"$1\" > \"$2\"",
                                "sh", "two words", markerPath.c_str() };

    // The 5 is the number of entries in the array, which leaves out the program's own name.
    EXPECT_TRUE (osx_execute ("/bin/sh", arguments, 5));

    // The arguments arrive as they were given, spaces and all: no shell splits them.
    EXPECT_EQ (marker.loadFileAsString(), "two words");
}

TEST (UtilsExecute, MissingProgramsAreNotRun)
{
    EXPECT_FALSE (osx_execute (nullptr, nullptr, 0));
    EXPECT_FALSE (osx_execute ("", nullptr, 0));
    EXPECT_FALSE (osx_execute ("/nonexistent/rackmere-test-program", nullptr, 0));
    // A program that exists does run with no arguments, so the refusals above are due to the
    // program and not to the null list.
    EXPECT_TRUE (osx_execute ("/bin/true", nullptr, 0));
}

//==============================================================================
TEST (Checksum, FieldHoldsTheSumOfTheBytesBehindIt)
{
    juce::MemoryOutputStream output;
    // The first four bytes are room for the field. The sum is 0x01 + 0x02 + 0xff = 258 = 0x0102,
    // stored as 02 01 00 00.
    const uint8_t content[] = { 0, 0, 0, 0, 0x01, 0x02, 0xff };
    output.write (content, sizeof (content));

    ASSERT_TRUE (addChecksumToOutputStream (output, 0));
    // The write position is left just behind the field, not at the end of the data.
    EXPECT_EQ (output.getPosition(), 4);

    const auto bytes = bytesOf (output);
    EXPECT_EQ (bytes, (std::vector<uint8_t> { 0x02, 0x01, 0x00, 0x00, 0x01, 0x02, 0xff }));

    juce::MemoryInputStream input (bytes.data(), bytes.size(), false);
    EXPECT_TRUE (checkChecksum (input, 0));
    // The check reads through to the end of the stream, so a caller who wants the content
    // afterwards must move back.
    EXPECT_TRUE (input.isExhausted());
}

TEST (Checksum, AnyChangedByteFailsTheCheck)
{
    const std::vector<uint8_t> good { 0x02, 0x01, 0x00, 0x00, 0x01, 0x02, 0xff };
    ASSERT_TRUE (checksumHolds (good, 0));

    // Changing a byte of the field alters the stored number; changing one behind it moves the sum
    // by 16, up for 0x01 and down for 0xff. Neither can still match.
    for (size_t i = 0; i < good.size(); ++i)
    {
        auto damaged = good;
        damaged[i] ^= 0x10;
        EXPECT_FALSE (checksumHolds (damaged, 0)) << "byte " << i;
    }

    auto longer = good;
    // The added byte is not zero on purpose, since a 0x00 would leave the sum at 258.
    longer.push_back (0x01);
    EXPECT_FALSE (checksumHolds (longer, 0));
}

TEST (Checksum, StreamsTooShortForTheField)
{
    // A field that cannot be read in full counts as 0, and a sum over no bytes is 0 too, so such
    // streams pass. Five stored with nothing behind it does not.
    const struct { std::vector<uint8_t> bytes; int offset; bool holds; } cases[] =
    {
        { {},                      0, true },   // nothing stored, nothing summed
        { { 0x01, 0x02 },          0, true },   // a partial field reads as 0
        { { 0x01, 0x02, 0x03 },   10, true },   // the field lies past the end
        { { 0x00, 0x00, 0x00, 0x00 }, 0, true },
        { { 0x05, 0x00, 0x00, 0x00 }, 0, false },
        { { 0x01, 0x02, 0x03 },   -1, false },  // no field before the start
    };

    for (const auto& c : cases)
        EXPECT_EQ (checksumHolds (c.bytes, c.offset), c.holds) << c.bytes.size() << " bytes, offset " << c.offset;
}

TEST (Checksum, BytesAreSummedAsUnsignedOverManyBlocks)
{
    // A header before the field that is not summed, then more than two reading
    // blocks of bytes, most of them 0x80 or above.
    std::vector<uint8_t> content { 'H', 'E', 'A', 'D', 'E', 'R', 0, 0, 0, 0 };
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (42);

    for (int i = 0; i < 40000; ++i)
        content.push_back ((uint8_t) (0x60 + random.nextInt (0xa0)));

    juce::MemoryOutputStream output;
    output.write (content.data(), content.size());

    ASSERT_TRUE (addChecksumToOutputStream (output, 6));
    EXPECT_EQ (output.getPosition(), 10);

    const auto bytes = bytesOf (output);
    // The field takes bytes 6 to 9, so summing starts at 10; neither the header nor the field
    // itself is included.
    EXPECT_EQ (littleEndianFieldAt (bytes, 6), unsignedSum (content, 10));
    // The header must come through unchanged, and the size compared next shows that the field was
    // overwritten and not inserted.
    EXPECT_EQ (std::vector<uint8_t> (bytes.begin(), bytes.begin() + 6), std::vector<uint8_t> (content.begin(), content.begin() + 6));
    EXPECT_EQ (bytes.size(), content.size());
    EXPECT_TRUE (checksumHolds (bytes, 6));
}

TEST (Checksum, SumWrapsAroundAt32Bits)
{
    // 17,000,000 bytes of 0xff add up to 4,335,000,000, which is 40,032,704 modulo 2^32.
    std::vector<uint8_t> content (4 + 17000000, 0xff);

    juce::MemoryOutputStream output;
    output.write (content.data(), content.size());
    ASSERT_TRUE (addChecksumToOutputStream (output, 0));

    const auto bytes = bytesOf (output);
    // The four field bytes also started as 0xff. Had they been counted, the result would be 1,020
    // higher.
    EXPECT_EQ (littleEndianFieldAt (bytes, 0), 40032704u);
    EXPECT_TRUE (checksumHolds (bytes, 0));
}

TEST (Checksum, FileStreamsAreReadBackFromTheFile)
{
    const ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("graph.bin");
    const uint8_t header[] = { 'V', 'O', 'X', 'E' };
    const uint8_t payload[] = { 0x80, 0x90, 0xff, 0x01 };

    {
        // The stream lives in its own block so that it is closed, with its content on disk, before
        // the file is loaded below.
        juce::FileOutputStream output (file);
        ASSERT_TRUE (output.openedOk());
        output.write (header, sizeof (header));
        // Holds the place of the field; the checksum call later overwrites these four bytes.
        output.writeInt (0);
        output.write (payload, sizeof (payload));

        // Still in the stream's buffer: the call must flush before it reads the file.
        ASSERT_TRUE (addChecksumToOutputStream (output, 4));
        EXPECT_EQ (output.getPosition(), 8);
    }

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    const std::vector<uint8_t> bytes (written.begin(), written.end());

    ASSERT_EQ (bytes.size(), 12u);
    // 128 + 144 + 255 + 1 = 528. The four header letters before the field do not take part.
    EXPECT_EQ (littleEndianFieldAt (bytes, 4), 0x80u + 0x90u + 0xffu + 0x01u);

    juce::FileInputStream input (file);
    EXPECT_TRUE (checkChecksum (input, 4));
    EXPECT_TRUE (input.isExhausted());
}

TEST (Checksum, FilesAreMendedInPlace)
{
    const ScratchFolder scratch;
    const auto file = scratch.folder.getChildFile ("graph.bin");
    const uint8_t content[] = { 'V', 'O', 'X', 'E', 0x12, 0x34, 0x56, 0x78, 0xa0, 0xb0 };
    ASSERT_TRUE (file.replaceWithData (content, sizeof (content)));

    // Opens the file afresh on each call, so it judges what is on disk at that moment.
    const auto holds = [&file]
    {
        juce::FileInputStream input (file);
        return checkChecksum (input, 4);
    };

    // The field starts out as 0x78563412, while the two bytes behind it add up to 336, so there is
    // something to mend.
    ASSERT_FALSE (holds());
    EXPECT_TRUE (addChecksumToFile (file, 4));
    EXPECT_TRUE (holds());
    EXPECT_EQ (file.getSize(), (juce::int64) sizeof (content));

    // The folder above is missing, so the file cannot be opened and the call reports failure.
    EXPECT_FALSE (addChecksumToFile (scratch.folder.getChildFile ("no such folder/graph.bin"), 4));
}

TEST (Checksum, StreamsThatCannotBeReadBackAreRefused)
{
    /** Counts what would be written to it. */
    struct RecordingStream : juce::OutputStream
    {
        // Reports success without storing anything. A false result from the call below must
        // therefore come from its own refusal, not from a failed write.
        bool write (const void*, size_t numBytes) override    { bytesWritten += numBytes; return true; }
        bool setPosition (juce::int64) override               { ++moves; return true; }
        juce::int64 getPosition() override                    { return 0; }
        void flush() override                                 {}

        size_t bytesWritten = 0;
        int moves = 0;
    };

    RecordingStream stream;
    EXPECT_FALSE (addChecksumToOutputStream (stream, 0));
    EXPECT_EQ (stream.bytesWritten, 0u);
    // Refused before the stream was touched: neither its content nor its position may change.
    EXPECT_EQ (stream.moves, 0);
}

TEST (Checksum, FieldBeyondTheWrittenDataIsNotWritten)
{
    juce::MemoryOutputStream output;
    // The framework writes the low byte first, so the stream holds 02 01.
    output.writeShort (0x0102);

    // Offset 10 lies behind the two bytes written. The stream is not padded to reach it, and the
    // content stays as it was.
    EXPECT_FALSE (addChecksumToOutputStream (output, 10));
    EXPECT_EQ (bytesOf (output), (std::vector<uint8_t> { 0x02, 0x01 }));

    EXPECT_FALSE (addChecksumToOutputStream (output, -4));
    EXPECT_EQ (bytesOf (output), (std::vector<uint8_t> { 0x02, 0x01 }));
}

//==============================================================================
class NativeUtilsPlist : public testing::Test
{
protected:
    // The bundle need not exist yet: writePlist() creates it later, and one test relies on it
    // being absent at first.
    void SetUp() override       { setBundleFolderOverride (bundle()); }
    void TearDown() override    { setBundleFolderOverride ({}); }

    juce::File bundle() const   { return scratch.folder.getChildFile ("Fake.app"); }

    void writePlist (const juce::String& text)
    {
        const auto file = bundle().getChildFile ("Contents/Info.plist");
        // An ASSERT in a helper leaves just the helper, so the test goes on and fails again at its
        // own expectations. It also requires the helper to return void.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    void writePlistDict (const juce::String& entries)
    {
        writePlist ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                    "<plist version=\"1.0\">\n<dict>\n" + entries + "</dict>\n</plist>\n");
    }

    ScratchFolder scratch;
};

TEST_F (NativeUtilsPlist, StringValuesOfKeys)
{
    // The list mixes entries that could lead a simple reader astray: a comment between pairs,
    // escaped characters, an element without text, and a nested dictionary with a key and string
    // of its own.
    writePlistDict ("  <key>CFBundleName</key>\n  <string>Rackmere</string>\n"
                    "  <!-- a comment between entries -->\n"
                    "  <key>PluginToLoad</key>\n  <string>/plugins/My Synth.so</string>\n"
                    "  <key>Escaped</key><string>a &amp; b &lt;c&gt;</string>\n"
                    "  <key>Flag</key><true/>\n"
                    "  <key>Empty</key><string></string>\n"
                    "  <key>Nested</key><dict><key>Inner</key><string>deep</string></dict>\n"
                    "  <key>Last</key><string>end</string>\n");

    // Missing keys, empty strings and values of another type come back alike as "", so a caller
    // cannot tell them apart.
    const struct { const char* key; const char* value; } cases[] =
    {
        { "CFBundleName", "Rackmere" },
        { "PluginToLoad", "/plugins/My Synth.so" },
        { "Escaped", "a & b <c>" },
        { "Last", "end" },
        { "Flag", "" },          // not a string
        { "Empty", "" },
        { "Nested", "" },
        { "Inner", "" },         // only the top-level dictionary is searched
        { "Rackmere", "" },      // a value is not a key
        { "Missing", "" },
        { "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (osx_getPlistString (c.key), c.value) << c.key;

    EXPECT_EQ (osx_getPlistString (nullptr), "");
}

TEST_F (NativeUtilsPlist, LongValuesComeBackWhole)
{
    juce::String longValue;

    for (int i = 0; i < 700; ++i)
        longValue << juce::String::fromUTF8 ("/plug\xc3\xa9") << i;   // UTF-8 text well past 3000 bytes

    ASSERT_GT (longValue.getNumBytesAsUTF8(), 5000u);
    writePlistDict ("<key>PluginToLoad</key><string>" + longValue + "</string>");

    EXPECT_EQ (osx_getPlistString ("PluginToLoad"), longValue.toStdString());
}

TEST_F (NativeUtilsPlist, MissingOrDamagedListsGiveNothing)
{
    // Nothing has been written yet, so this is the case of a bundle without a list.
    EXPECT_EQ (osx_getPlistString ("CFBundleName"), "");

    // The dictionary is never closed. Although the wanted pair is complete, nothing is read from a
    // list that does not parse.
    writePlist ("<plist><dict><key>CFBundleName</key><string>Rackmere</string>");
    EXPECT_EQ (osx_getPlistString ("CFBundleName"), "");

    // Well-formed this time, but the root element is not a plist.
    writePlist ("<other><dict><key>CFBundleName</key><string>Rackmere</string></dict></other>");
    EXPECT_EQ (osx_getPlistString ("CFBundleName"), "");
}

//==============================================================================
TEST (NativeUtilsBundle, TheBuiltProgramIsABundle)
{
    // The test program lives in <build>/tests; the bundle is <build>/Rackmere.app.
    const auto bundle = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory().getSiblingFile ("Rackmere.app");
    const auto plist = bundle.getChildFile ("Contents/Info.plist");

    ASSERT_TRUE (plist.existsAsFile()) << plist.getFullPathName();
    EXPECT_TRUE (bundle.getChildFile ("Contents/Resources").isDirectory());

    const ScopedBundleFolder pointedAt (bundle);

    EXPECT_EQ (osx_getPlistString ("CFBundleName"), "Rackmere");
    EXPECT_EQ (osx_getPlistString ("CFBundleExecutable"), "Rackmere");
    EXPECT_FALSE (osx_getPlistString ("CFBundleIdentifier").empty());
    EXPECT_EQ (osx_getPlistString ("PluginToLoad"), "");
    // An empty answer could also mean that the key is missing, so the raw text is searched to
    // prove that it is there with an empty value.
    EXPECT_TRUE (plist.loadFileAsString().contains ("<key>PluginToLoad</key>"));

    const auto executable = bundle.getChildFile ("Contents/Linux").getChildFile (osx_getPlistString ("CFBundleExecutable"));

    // The list can be tested before the program itself is built, so the skip comes after those
    // checks and not at the top.
    if (! executable.existsAsFile())
        GTEST_SKIP() << "Rackmere has not been built in this build folder";

    EXPECT_EQ (bundleFolderForExecutable (executable), bundle);
}

//==============================================================================
class NativeUtilsWindows : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Made once for the suite, before the display is asked for, as the Desktop and X11 objects
        // used below belong to the running framework.
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

        // The framework sets X properties that only a window manager defines (bare
        // Xvfb has none). A real application installs the framework's forgiving X
        // error handlers; a test program is not one, and Xlib's default handler
        // would end the process, so these harmless errors are ignored here.
        if (hasDisplay())
            previousXErrorHandler = juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
    }

    static void TearDownTestSuite()
    {
        // The old handler goes back while the framework is still up, because the call goes through
        // its X11 symbols. It stays null when there was no display and nothing was replaced.
        if (previousXErrorHandler != nullptr)
            juce::X11Symbols::getInstance()->xSetErrorHandler (previousXErrorHandler);

        previousXErrorHandler = nullptr;
        gui.reset();
    }

    static int ignoreXError (::Display*, ::XErrorEvent*)    { return 0; }

    static bool hasDisplay()
    {
        // The variable is tested first, so the desktop is not asked when there is none. The second
        // test catches a DISPLAY that is set but yields no usable screen.
        return std::getenv ("DISPLAY") != nullptr
            && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    /** The X window that holds this component's window. */
    static ::Window nativeParentOf (juce::Component& component)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        auto* display = juce::XWindowSystem::getInstance()->getDisplay();

        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int numChildren = 0;

        // Held until the function returns, so the query and the freeing of its result are not
        // mixed with X calls from other threads.
        const juce::XWindowSystemUtilities::ScopedXLock xLock;
        x11->xQueryTree (display, (::Window) (juce::pointer_sized_uint) component.getWindowHandle(),
                         &root, &parent, &children, &numChildren);

        // Xlib allocates the list of children for the caller to free, even though just the parent
        // is wanted here.
        if (children != nullptr)
            x11->xFree (children);

        // Still 0 if the query failed, which equals no real window.
        return parent;
    }

    static ::Window nativeWindowOf (juce::Component& component)
    {
        return (::Window) (juce::pointer_sized_uint) component.getWindowHandle();
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    static inline XErrorHandler previousXErrorHandler = nullptr;
};

TEST_F (NativeUtilsWindows, MissingWindowsAreRefused)
{
    juce::Component parent, child;

    // No display is needed for these calls: the components either are null or were never put on
    // the desktop, so there is no native window to work with.
    EXPECT_FALSE (osx_attachOrDetachWindow (nullptr, nullptr, true));
    EXPECT_FALSE (osx_attachOrDetachWindow (&parent, nullptr, true));
    EXPECT_FALSE (osx_attachOrDetachWindow (nullptr, &child, false));
    EXPECT_FALSE (osx_attachOrDetachWindow (&parent, &child, true));
    EXPECT_FALSE (osx_attachOrDetachWindow (&parent, &child, false));
    // The refused calls must not have created a window for the child as a side effect.
    EXPECT_FALSE (child.isOnDesktop());
}

TEST_F (NativeUtilsWindows, OneWindowIsNotEnough)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component parent, child;
    parent.setBounds (50, 50, 200, 150);
    parent.addToDesktop (0);

    EXPECT_FALSE (osx_attachOrDetachWindow (&parent, &child, true));
    EXPECT_FALSE (child.isOnDesktop());
    // The roles are swapped, so this time the window missing is that of the would-be parent.
    EXPECT_FALSE (osx_attachOrDetachWindow (&child, &parent, true));

    // No window can hold itself.
    const auto window = nativeWindowOf (parent);
    EXPECT_FALSE (osx_attachOrDetachWindow (&parent, &parent, true));
    // An unchanged handle shows that the window was neither replaced nor rebuilt by the refused
    // call.
    EXPECT_EQ (nativeWindowOf (parent), window);
}

TEST_F (NativeUtilsWindows, ChildWindowIsAttachedAndDetached)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    juce::Component parent, child;   // the child is destroyed first, while still attached
    parent.setBounds (100, 100, 400, 300);
    child.setBounds (20, 30, 120, 80);
    parent.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    child.addToDesktop (0);
    parent.setVisible (true);
    child.setVisible (true);

    // Noted before attaching, as the style must come through both attaching and detaching
    // unchanged.
    const int childStyle = child.getPeer()->getStyleFlags();
    // The starting point: unless the child begins outside the parent, the check after attaching
    // would prove nothing.
    ASSERT_NE (nativeParentOf (child), nativeWindowOf (parent));

    ASSERT_TRUE (osx_attachOrDetachWindow (&parent, &child, true));
    // The peer is asked for again after each change and not kept from before, so the test holds
    // even if the component was given a new one. ASSERT is used because the next lines dereference
    // it.
    ASSERT_NE (child.getPeer(), nullptr);
    EXPECT_EQ (nativeParentOf (child), nativeWindowOf (parent));
    EXPECT_EQ (child.getPeer()->getStyleFlags(), childStyle);
    EXPECT_TRUE (child.isVisible());
    EXPECT_TRUE (parent.isOnDesktop());

    // Attaching again keeps it where it is.
    ASSERT_TRUE (osx_attachOrDetachWindow (&parent, &child, true));
    EXPECT_EQ (nativeParentOf (child), nativeWindowOf (parent));

    ASSERT_TRUE (osx_attachOrDetachWindow (&parent, &child, false));
    ASSERT_NE (child.getPeer(), nullptr);
    // Detached, the child is still a visible window on the desktop, no longer inside the parent.
    EXPECT_NE (nativeParentOf (child), nativeWindowOf (parent));
    EXPECT_EQ (child.getPeer()->getStyleFlags(), childStyle);
    EXPECT_TRUE (child.isVisible());
}

TEST_F (NativeUtilsWindows, RetinaIsFalseAtTheDesktopsNormalScale)
{
    // A program that is not a standalone application gets the desktop's global scale on
    // every display, whatever the screen's density; that scale is 1 unless set. Without a
    // display the answer is false as well.
    ASSERT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);

    EXPECT_FALSE (getIsRetina());
    // Asked twice so that a first answer which is remembered has to agree with a later one.
    EXPECT_FALSE (getIsRetina());
}

TEST_F (NativeUtilsWindows, CountsTheMonitorsOfTheDesktop)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    // The test X server has one screen.
    EXPECT_EQ (getNumMonitors(), 1);
}

TEST_F (NativeUtilsWindows, CursorsAreMadeFromResourceImages)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    const ScratchFolder scratch;
    const auto bundle = scratch.folder.getChildFile ("Fake.app");
    // Declared after the scratch folder and therefore destroyed before it, so the override is gone
    // by the time the folder it points to is deleted.
    const ScopedBundleFolder pointedAt (bundle);

    juce::Image image (juce::Image::ARGB, 16, 16, true);
    juce::Graphics (image).fillAll (juce::Colours::red);
    // Resolved through the override, so this is Contents/Resources/hand.png in the fake bundle,
    // the place where the cursor function is expected to look.
    const auto imageFile = workingDirFile ("hand.png");
    ASSERT_TRUE (imageFile.getParentDirectory().createDirectory().wasOk());
    {
        // The inner block closes the file, so the image is complete on disk before it is read.
        juce::FileOutputStream output (imageFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, output));
    }

    const auto cursor = createMouseCursorFromFile ("hand.png", 3, 4);
    ASSERT_NE (cursor, nullptr);
    // Differs from the standard cursor, which shows that the image was really used.
    EXPECT_NE (*cursor, juce::MouseCursor());

    const auto fallback = createMouseCursorFromFile ("missing.png", 0, 0);
    ASSERT_NE (fallback, nullptr);
    // A missing image still yields a cursor object, equal to the standard one, so a caller need
    // not test for null in this case.
    EXPECT_EQ (*fallback, juce::MouseCursor());
}

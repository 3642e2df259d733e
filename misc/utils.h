#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace juce
{
    class AudioThumbnailCache;
    class MouseCursor;
}

/*
    Free functions shared across the system: note names, where settings and
    resource files live, the application's name for alert titles, stream
    checksums, and a set of small conversions and helpers.

    The program is laid out like a Mac application bundle:

        Rackmere.app/Contents/Info.plist          the information property list
        Rackmere.app/Contents/Linux/Rackmere      the executable
        Rackmere.app/Contents/Resources/          resource archive, scanner bundle

    and finds that folder from its own executable.
*/

//==============================================================================
// Names and locations

/** The note's name with sharps followed directly by its octave, which is
    floor (note / 12) - 2: 60 gives "C3", 61 "C#3", 0 "C-2", -1 "B-3". Any int is
    accepted. */
juce::String noteToString (int note);

/** True for the black keys of a piano: pitch classes 1, 3, 6, 8 and 10 (taken
    modulo 12 with a non-negative remainder, so -2 is black like 10). */
bool isBlackKey (int note);

/** <application-data folder>/maker/product/name, where the folder is the
    framework's per-user one (perUser true; ~/.config on Linux) or the common one.
    The maker/product folder is created when it does not exist and can be, so that
    the returned file can be written straight away. */
juce::File appDataFile (const juce::String& maker, const juce::String& product,
                        const juce::String& name, bool perUser);

/** The file of that name in the bundle's resources folder,
    <bundle>/Contents/Resources/name. The file need not exist. */
juce::File workingDirFile (const juce::String& name);

/** The folder of the bundle the program runs from: the override when one is set
    (it wins even inside a bundle, so that a tool can point elsewhere), otherwise
    the bundle holding the running executable (see bundleFolderForExecutable). */
juce::File getBundleFolder();

/** The bundle folder for an executable: <x>.app when the executable lies at
    <x>.app/Contents/Linux/<exe>, otherwise the executable's own folder. */
juce::File bundleFolderForExecutable (const juce::File& executable);

/** For tests and tools: makes getBundleFolder (and so workingDirFile and the
    property list reader) answer this folder. A default-constructed File removes
    the override. */
void setBundleFolderOverride (const juce::File& bundleFolder);

/** The file of that name next to the running executable. */
juce::File exeDirFile (const juce::String& name);

/** The maker's shared folder is not available on this platform: an empty File
    (debug builds report the call). */
juce::File korvaneSharedDirFile (const juce::String& name);

/** The running application object's name, or the fallback when there is none
    (in tests, tools, or before the application object exists). */
juce::String getAppName (const juce::String& fallback);

/** Appends to `results` every file in the folder (and its sub-folders when
    recursive) whose extension matches, ignoring case; ".wav" and "wav" both
    work. */
void getFilesInDir (juce::Array<juce::File>& results, const juce::File& folder,
                    const juce::String& extension, bool recursive);

/** The first of path.extension, path_1.extension, path_2.extension ... that does
    not exist. The extension may be given with or without its dot; path must be
    absolute. */
juce::File inventFile (const juce::String& path, const juce::String& extension);

/** True for ".wav", ".aif" and ".aiff", ignoring case. */
bool isValidAudioFile (const juce::File& file);

/** Makes the bytes the file's whole content, so that a failure at any step leaves the
    old file byte for byte as it was: they are written to a new temporary file beside
    it, flushed to the disk, and only then renamed over it in one step. False when any
    step fails (a folder that is missing or not writable, a full disk, a target that
    is a folder); the temporary file is then removed. */
bool replaceFileContentSafely (const juce::File& file, const void* data, size_t numBytes);

//==============================================================================
// Stream checksums
//
// A stream's checksum field is a little-endian 32-bit integer at a given offset;
// the checksum is the sum, modulo 2^32, of every byte behind the field, each
// taken as unsigned (0..255).

/** Moves the stream to the offset, reads the stored value and sums the rest of
    the stream; true when they match. A stream too short for the field reads the
    stored value as 0 and sums nothing, so it passes. A negative offset fails.
    The stream is left at its end. */
bool checkChecksum (juce::InputStream& input, int offset);

/** Flushes the stream, sums what lies behind the field (file and memory output
    streams only: other kinds give false and nothing is written), moves to the
    offset and writes the sum there. The result is whether that move succeeded;
    the stream is then left just behind the field. */
bool addChecksumToOutputStream (juce::OutputStream& output, int offset);

/** Opens the file for writing and applies addChecksumToOutputStream; false when
    it cannot be opened. */
bool addChecksumToFile (const juce::File& file, int offset);

//==============================================================================
// Musical time and screen conversions

/** Swings the sixteenth notes within each eighth: the first sixteenth stretches
    by (1 + amount), the second shrinks to fill the rest, and the eighth-note grid
    stays where it is. */
double shuffleWarp (double ppq, double amount);

/** The inverse of shuffleWarp for the same amount. */
double shuffleUnWarp (double ppq, double amount);

/** The position in quarter notes of a sample within a block spanning startPPQ to
    endPPQ; pos is clamped to the block. A block without samples gives startPPQ. */
double samplePosToPPQ (double startPPQ, double endPPQ, int pos, int numSamples);

/** The sample of a block spanning startPPQ to endPPQ at that position, truncated
    and clamped to 0..numSamples - 1; 0 for a block without samples. */
int ppqToSamplePos (double startPPQ, double endPPQ, double ppq, int numSamples);

double ppqToSeconds (double ppq, double bpm);
double secondsToPPQ (double seconds, double bpm);
double ppqToSamples (double ppq, double bpm, double sampleRate);

/** x / width of the range min..max, offset by min (min for a zero width). */
double xToUnits (int x, int width, double min, double max);

/** (value - min) / (max - min) * width, truncated toward zero and kept within
    int (0 for an empty range). */
int unitsToX (double value, double min, double max, int width);

//==============================================================================
// Audio and MIDI

/** The largest absolute value of the samples; 0 for none. */
float getMagnitude (const float* samples, int count);

/** The largest absolute sample of the buffer's first numChannels channels (no
    more than it has), at most 1. */
float findPeakInBuffer (const juce::AudioSampleBuffer& buffer, int numChannels);

/** False as soon as any sample of any channel is greater than the threshold.
    The comparison is signed, so large negative samples count as quiet. A null
    buffer is quiet. */
bool isAudioBufferQuiet (const juce::AudioSampleBuffer* buffer, float threshold);

/** Adds the message made of these bytes at the sample position; nothing for a
    null buffer. */
void addNoteToMidiBuffer (juce::MidiBuffer* buffer, int samplePos,
                          juce::uint8 status, juce::uint8 data1, juce::uint8 data2);

/** Logs one line per note-on and note-off, e.g. "Note On (60,100) @samplePos 17";
    other messages are skipped. */
void logMidiBuffer (const juce::MidiBuffer& buffer);

/** One process-wide cache of 1000 thumbnails, made on first use and deleted at
    program exit. */
juce::AudioThumbnailCache& getGlobalAudioThumbnailCache();

//==============================================================================
// Odds and ends

/** Reads pairs of hexadecimal digits (either case) into bytes, skipping white
    space, until maxBytes bytes are read, the text ends, or a character that is
    neither a digit nor white space is met. A lone trailing digit is ignored.
    Returns the number of bytes written. */
int hexString2Memory (const juce::String& text, juce::uint8* out, int maxBytes);

/** A cursor made from the image file of that name in the resources folder
    (workingDirFile), with that hot spot; the normal cursor when the image
    cannot be loaded. */
std::unique_ptr<juce::MouseCursor> createMouseCursorFromFile (const juce::String& name,
                                                              int hotSpotX, int hotSpotY);

/** Not implemented on this platform: copies nothing (debug builds report the
    call). */
void atomicCopyInt64 (juce::int64* destination, const juce::int64* source);

/** Runs the program with these arguments (passed as they are, without a shell)
    and waits until it exits. Empty arguments are left out (the process launcher
    drops them). Its output is read and thrown away, so a talkative
    program cannot stall on a full pipe. False when the path is empty, names a
    file that does not exist, or the program could not be started. */
bool osx_execute (const char* path, const char** arguments, int count);

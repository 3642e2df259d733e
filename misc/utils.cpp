#include "misc/utils.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <limits>

#include <sys/stat.h>

namespace
{
    // floor (a / b) and its non-negative remainder, so that negative notes fall into
    // the octave below rather than wrapping around the pitch classes.
    int floorDivide (int a, int b)
    {
        const int quotient = a / b;
        return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
    }

    int pitchClassOf (int note)
    {
        const int remainder = note % 12;
        return remainder < 0 ? remainder + 12 : remainder;
    }

    //==============================================================================
    struct BundleFolderOverride
    {
        juce::CriticalSection lock;
        juce::File folder;
    };

    BundleFolderOverride& getBundleFolderOverride()
    {
        static BundleFolderOverride instance;
        return instance;
    }

    //==============================================================================
    constexpr int checksumBlockSize = 16384;
    constexpr int checksumFieldSize = 4;

    uint32_t sumBytes (const uint8_t* bytes, size_t count, uint32_t sum)
    {
        for (size_t i = 0; i < count; ++i)
            sum += bytes[i];

        return sum;
    }

    // Reads the stream to its end in blocks, adding every byte to the sum.
    uint32_t sumRestOfStream (juce::InputStream& input)
    {
        juce::HeapBlock<uint8_t> block (checksumBlockSize);
        uint32_t sum = 0;

        for (;;)
        {
            const int numRead = input.read (block.get(), checksumBlockSize);

            if (numRead <= 0)
                return sum;

            sum = sumBytes (block.get(), (size_t) numRead, sum);
        }
    }
}

//==============================================================================
juce::String noteToString (int note)
{
    static const char names[] = "C C#D D#E F F#G G#A A#B ";

    const char* name = names + 2 * pitchClassOf (note);
    juce::String text (name, name[1] == ' ' ? 1 : 2);

    return text + juce::String (floorDivide (note, 12) - 2);
}

bool isBlackKey (int note)
{
    switch (pitchClassOf (note))
    {
        case 1: case 3: case 6: case 8: case 10:
            return true;
        default:
            return false;
    }
}

juce::File appDataFile (const juce::String& maker, const juce::String& product,
                        const juce::String& name, bool perUser)
{
    const auto base = juce::File::getSpecialLocation (perUser ? juce::File::userApplicationDataDirectory
                                                              : juce::File::commonApplicationDataDirectory);
    const auto folder = base.getChildFile (maker).getChildFile (product);

    // Callers write their settings straight into the returned file; the folders are
    // made here so that the first save on a fresh machine does not fail. When they
    // cannot be made (the common folder usually needs more rights), the path is
    // still the right answer and the caller's write reports the failure.
    if (! folder.isDirectory())
        folder.createDirectory();

    return folder.getChildFile (name);
}

juce::File bundleFolderForExecutable (const juce::File& executable)
{
    const auto platformFolder = executable.getParentDirectory();
    const auto contentsFolder = platformFolder.getParentDirectory();

    if (platformFolder.getFileName() == "Linux" && contentsFolder.getFileName() == "Contents")
        return contentsFolder.getParentDirectory();

    return platformFolder;
}

void setBundleFolderOverride (const juce::File& bundleFolder)
{
    auto& bundleOverride = getBundleFolderOverride();
    const juce::ScopedLock sl (bundleOverride.lock);
    bundleOverride.folder = bundleFolder;
}

juce::File getBundleFolder()
{
    {
        auto& bundleOverride = getBundleFolderOverride();
        const juce::ScopedLock sl (bundleOverride.lock);

        if (bundleOverride.folder != juce::File())
            return bundleOverride.folder;
    }

    return bundleFolderForExecutable (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
}

juce::File workingDirFile (const juce::String& name)
{
    return getBundleFolder().getChildFile ("Contents").getChildFile ("Resources").getChildFile (name);
}

juce::File exeDirFile (const juce::String& name)
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile (name);
}

juce::File korvaneSharedDirFile (const juce::String&)
{
    // The maker's shared folder only exists on the original platform.
    jassertfalse;
    return {};
}

juce::String getAppName (const juce::String& fallback)
{
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        return application->getApplicationName();

    return fallback;
}

void getFilesInDir (juce::Array<juce::File>& results, const juce::File& folder,
                    const juce::String& extension, bool recursive)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, recursive, "*", juce::File::findFiles))
        if (entry.getFile().hasFileExtension (extension))
            results.add (entry.getFile());
}

juce::File inventFile (const juce::String& path, const juce::String& extension)
{
    const auto suffix = (extension.isEmpty() || extension.startsWithChar ('.')) ? extension : "." + extension;

    juce::File candidate (path + suffix);

    for (int i = 1; candidate.exists(); ++i)
        candidate = juce::File (path + "_" + juce::String (i) + suffix);

    return candidate;
}

bool isValidAudioFile (const juce::File& file)
{
    return file.hasFileExtension (".wav;.aif;.aiff");
}

namespace
{
    /** The file a save replaces: a link is saved through, so that the file it leads to
        gets the new bytes and the link itself stays. */
    juce::File fileToReplace (const juce::File& file)
    {
        if (! file.isSymbolicLink())
            return file;

        if (char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr))
        {
            const juce::File target (juce::String::fromUTF8 (resolved));
            std::free (resolved);
            return target;
        }

        return file.getLinkedTarget(); // a link to a file that does not exist yet
    }
}

bool replaceFileContentSafely (const juce::File& fileToSave, const void* data, size_t numBytes)
{
    const auto file = fileToReplace (fileToSave);

    if (file.isDirectory())
        return false;

    const juce::TemporaryFile temporary (file);

    {
        // Unbuffered, so that a short write is reported by write() itself: a buffered
        // stream drops that failure when it flushes. Flushing a file stream also
        // syncs it to the disk.
        juce::FileOutputStream out (temporary.getFile(), 0);

        if (out.failedToOpen() || (numBytes > 0 && ! out.write (data, numBytes)))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // The new file takes the old one's permissions: a project kept private stays so.
    struct stat old;

    if (::stat (file.getFullPathName().toRawUTF8(), &old) == 0
         && ::chmod (temporary.getFile().getFullPathName().toRawUTF8(), old.st_mode & 07777) != 0)
        return false;

    // rename() replaces the file in one step or not at all. (The framework's own
    // replacement copies over the target when renaming fails, which a full disk
    // could leave half written.)
    return std::rename (temporary.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
}

//==============================================================================
bool checkChecksum (juce::InputStream& input, int offset)
{
    if (offset < 0)
        return false;

    input.setPosition (offset);

    // readInt gives 0 when the stream ends inside the field.
    const auto stored = (uint32_t) input.readInt();

    return sumRestOfStream (input) == stored;
}

bool addChecksumToOutputStream (juce::OutputStream& output, int offset)
{
    if (offset < 0)
        return false;

    output.flush();

    const auto firstSummed = (juce::int64) offset + checksumFieldSize;
    uint32_t sum = 0;

    if (auto* fileOutput = dynamic_cast<juce::FileOutputStream*> (&output))
    {
        // What has been written is only in the file, so read it back from there.
        juce::FileInputStream input (fileOutput->getFile());

        if (! input.openedOk())
            return false;

        input.setPosition (firstSummed);
        sum = sumRestOfStream (input);
    }
    else if (auto* memoryOutput = dynamic_cast<juce::MemoryOutputStream*> (&output))
    {
        const auto size = (juce::int64) memoryOutput->getDataSize();

        if (firstSummed < size)
            sum = sumBytes (static_cast<const uint8_t*> (memoryOutput->getData()) + firstSummed,
                            (size_t) (size - firstSummed), 0);
    }
    else
    {
        // Only file and memory streams can be read back to be summed.
        jassertfalse;
        return false;
    }

    const bool moved = output.setPosition (offset);

    if (moved)
        output.writeInt ((int) sum);

    output.flush();
    return moved;
}

bool addChecksumToFile (const juce::File& file, int offset)
{
    juce::FileOutputStream output (file);

    if (output.failedToOpen())
        return false;

    return addChecksumToOutputStream (output, offset);
}

//==============================================================================
double shuffleWarp (double ppq, double amount)
{
    const double sixteenths = ppq * 4.0;
    const double withinEighth = std::fmod (sixteenths, 2.0);

    const double warped = withinEighth < 1.0 ? withinEighth * (1.0 + amount)
                                             : (1.0 + amount) + (1.0 - amount) * (withinEighth - 1.0);

    return (sixteenths - withinEighth + juce::jlimit (0.0, 2.0, warped)) / 4.0;
}

double shuffleUnWarp (double ppq, double amount)
{
    const double sixteenths = ppq * 4.0;
    const double withinEighth = std::fmod (sixteenths, 2.0);
    const double stretch = 1.0 + amount;

    const double unwarped = withinEighth < stretch ? withinEighth / stretch
                                                   : 1.0 + (withinEighth - stretch) / (2.0 - stretch);

    return (sixteenths - withinEighth + juce::jlimit (0.0, 2.0, unwarped)) / 4.0;
}

double samplePosToPPQ (double startPPQ, double endPPQ, int pos, int numSamples)
{
    if (numSamples <= 0)
        return startPPQ;

    return startPPQ + (endPPQ - startPPQ) * juce::jlimit (0, numSamples - 1, pos) / numSamples;
}

int ppqToSamplePos (double startPPQ, double endPPQ, double ppq, int numSamples)
{
    if (numSamples <= 0)
        return 0;

    const double pos = (ppq - startPPQ) / (endPPQ - startPPQ) * numSamples;

    // Clamping before the conversion keeps an empty span (infinite or NaN) and far
    // away positions from overflowing the int.
    if (std::isnan (pos))
        return 0;

    return (int) juce::jlimit (0.0, (double) (numSamples - 1), pos);
}

double ppqToSeconds (double ppq, double bpm)                       { return ppq * (60.0 / bpm); }
double secondsToPPQ (double seconds, double bpm)                   { return seconds * (bpm / 60.0); }
double ppqToSamples (double ppq, double bpm, double sampleRate)    { return ppqToSeconds (ppq, bpm) * sampleRate; }

double xToUnits (int x, int width, double min, double max)
{
    if (width == 0)
        return min;

    return (double) x / width * (max - min) + min;
}

int unitsToX (double value, double min, double max, int width)
{
    if (max == min)
        return 0;

    const double x = (value - min) / (max - min) * width;

    if (std::isnan (x))
        return 0;

    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                               (double) std::numeric_limits<int>::max(), x);
}

//==============================================================================
float getMagnitude (const float* samples, int count)
{
    float magnitude = 0.0f;

    if (samples != nullptr)
        for (int i = 0; i < count; ++i)
            magnitude = juce::jmax (magnitude, std::abs (samples[i]));

    return magnitude;
}

float findPeakInBuffer (const juce::AudioSampleBuffer& buffer, int numChannels)
{
    float peak = 0.0f;

    for (int channel = 0; channel < juce::jmin (numChannels, buffer.getNumChannels()); ++channel)
        peak = juce::jmax (peak, getMagnitude (buffer.getReadPointer (channel), buffer.getNumSamples()));

    return juce::jmin (peak, 1.0f);
}

bool isAudioBufferQuiet (const juce::AudioSampleBuffer* buffer, float threshold)
{
    if (buffer == nullptr)
        return true;

    for (int channel = 0; channel < buffer->getNumChannels(); ++channel)
    {
        const float* samples = buffer->getReadPointer (channel);

        for (int i = 0; i < buffer->getNumSamples(); ++i)
            if (samples[i] > threshold)
                return false;
    }

    return true;
}

void addNoteToMidiBuffer (juce::MidiBuffer* buffer, int samplePos,
                          juce::uint8 status, juce::uint8 data1, juce::uint8 data2)
{
    if (buffer == nullptr)
        return;

    const juce::uint8 bytes[] = { status, data1, data2 };
    buffer->addEvent (bytes, (int) sizeof (bytes), samplePos);
}

void logMidiBuffer (const juce::MidiBuffer& buffer)
{
    for (const auto metadata : buffer)
    {
        const auto message = metadata.getMessage();
        const auto details = "(" + juce::String (message.getNoteNumber()) + ","
                           + juce::String ((int) message.getVelocity()) + ") @samplePos "
                           + juce::String (metadata.samplePosition);

        if (message.isNoteOn())
            juce::Logger::writeToLog ("Note On " + details);
        else if (message.isNoteOff())
            juce::Logger::writeToLog ("Note Off " + details);
    }
}

juce::AudioThumbnailCache& getGlobalAudioThumbnailCache()
{
    // Made on first use only: the cache runs a background thread. The static owner
    // deletes it (and stops the thread) at program exit.
    static const auto cache = std::make_unique<juce::AudioThumbnailCache> (1000);
    return *cache;
}

//==============================================================================
int hexString2Memory (const juce::String& text, juce::uint8* out, int maxBytes)
{
    if (out == nullptr)
        return 0;

    int numBytes = 0;
    int highNibble = -1;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && numBytes < maxBytes; ++p)
    {
        const auto c = *p;

        if (juce::CharacterFunctions::isWhitespace (c))
            continue;

        const int digit = juce::CharacterFunctions::getHexDigitValue (c);

        if (digit < 0)
            break;

        if (highNibble < 0)
        {
            highNibble = digit;
        }
        else
        {
            out[numBytes++] = (juce::uint8) ((highNibble << 4) | digit);
            highNibble = -1;
        }
    }

    return numBytes;
}

std::unique_ptr<juce::MouseCursor> createMouseCursorFromFile (const juce::String& name, int hotSpotX, int hotSpotY)
{
    const auto image = juce::ImageFileFormat::loadFrom (workingDirFile (name));

    if (! image.isValid())
        return std::make_unique<juce::MouseCursor>();

    return std::make_unique<juce::MouseCursor> (image, hotSpotX, hotSpotY);
}

void atomicCopyInt64 (juce::int64*, const juce::int64*)
{
    // Only the original platform offered this copy.
    jassertfalse;
}

bool osx_execute (const char* path, const char** arguments, int count)
{
    if (path == nullptr || *path == 0)
        return false;

    const auto program = juce::String::fromUTF8 (path);

    if (juce::File::isAbsolutePath (program) && ! juce::File (program).existsAsFile())
        return false;

    juce::StringArray commandLine (program);

    if (arguments != nullptr)
        for (int i = 0; i < count; ++i)
            if (arguments[i] != nullptr)
                commandLine.add (juce::String::fromUTF8 (arguments[i]));

    juce::ChildProcess process;

    if (! process.start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;

    // Drain the pipe until the program closes it, so that it never waits for us.
    char discarded[4096];

    while (process.readProcessOutput (discarded, (int) sizeof (discarded)) > 0)
    {
    }

    process.waitForProcessToFinish (-1);
    return true;
}

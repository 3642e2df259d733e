#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/**
    Checks a VST 2 plugin state before JUCE's VST 2 host loads it.

    JUCE saves a VST 2 plugin's state in the fxb/fxp layout: a bank of programs
    ("FxBk", each program an "FxCk" block of parameter values) for plugins that have
    no chunk of their own, or the plugin's chunk wrapped in a bank header ("FBCh") or
    a program header ("FPCh"). Its loader believes the counts and sizes inside: a
    damaged state makes it read far outside the bytes it was given.

    A state passes only when the loader, reading it, stays inside its bytes and finds
    a form it takes:
      - a "CcnK" marker and one of the four kinds above, version 1 or older;
      - a byte size that is 0 (as JUCE writes it) or the number of bytes after it;
      - counts and sizes (programs, parameters, chunk bytes) that are not negative
        and whose contents are all present;
      - program names that end within their 28 bytes (JUCE reads them as C strings);
      - for a bank of programs: no more programs than the plugin has (the loader
        switches the plugin to each of them), the plugin's current program among
        them (the loader reads that one whatever the count says), and the same
        number of parameter values in every program (the loader steps through the
        programs by the size of the first);
      - for a chunk: a plugin that keeps its state in chunks.

    A program may hold more or fewer parameter values than the plugin has: the loader
    sets those the plugin has, so a state saved by another version of the plugin
    still loads. A name beyond ASCII (JUCE writes names as UTF-8) is taken too, but
    JUCE reads names as ASCII text and asserts on any other byte: the loader is given
    a copy whose names hold only ASCII (see withAsciiProgramNames).

    Numbers are big-endian; markers are read in either byte order, as JUCE does.
*/
class Vst2StateValidator
{
public:
    /** What JUCE's loader takes from the plugin itself. */
    struct Plugin
    {
        int numPrograms = 0;
        /** What the plugin answers; some plugins answer a negative number. */
        int currentProgram = 0;
        bool keepsStateInChunks = false;
    };

    explicit Vst2StateValidator (const Plugin& plugin);

    /** Ok when JUCE's loader can be given the state; otherwise what is wrong with it. */
    juce::Result check (const void* data, size_t size) const;

    /** A copy of a state that passed check(), for JUCE's loader: in the program names it
        reads, every byte beyond ASCII becomes '?'. Everything else is as it was. */
    juce::MemoryBlock withAsciiProgramNames (const void* data, size_t size) const;

private:
    class Bytes;

    juce::Result checkBank (const Bytes&) const;
    juce::Result checkSingleProgram (const Bytes&) const;
    juce::Result checkChunk (const Bytes&, size_t headerSize, const char* kind) const;
    juce::Result checkProgramAt (const Bytes&, size_t offset, const juce::String& which,
                                 std::optional<int32_t> requiredNumParams) const;

    /** Where the names the loader reads lie in a state that passed check(). */
    std::vector<size_t> findProgramNames (const Bytes&) const;

    Plugin plugin;
};

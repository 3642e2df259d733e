#pragma once

#include <memory>

namespace VOXE
{

/**
    What one restore may build from a saved project: pins, and the audio lines they
    carry, counted across its nested graphs and every module kind. A saved pin costs a
    few dozen bytes of the file, but once prepared each of its lines holds two buffers
    of a block, so an unbounded restore lets a small damaged file ask for gigabytes.
    Whatever does not fit is skipped and logged, and the rest of the project loads.

    The numbers are generous for real projects: hundreds of modules with a handful of
    pins each come to a few thousand pins, and most audio lines belong to plugins, whose
    pins are built from the plugin rather than read. Saved audio pins are the graphs'
    own and those of plugins that could not be loaded, where even dozens of 64-channel
    plugins stay within the lines.
*/
class RestoreBudget
{
public:
    /** A thousand modules with eight pins each. */
    static constexpr unsigned maxPins = 8192;
    /** 64 plugins of 64 channels in and out; at blocks of 1024 samples their buffers take 64 MB. */
    static constexpr unsigned maxAudioLines = 8192;

    /**
        Opens a budget on the calling thread for the length of a restore, unless one is
        open already: restores nested in it (sub-graphs, modules, their pins) draw on the
        outermost one, which logs what did not fit when it closes.
    */
    class Scope
    {
    public:
        Scope();
        ~Scope();

        /** Takes one pin with its audio lines from the restore's budget; false, taking
            nothing, when they do not fit. */
        bool takePin (unsigned numAudioLines);

    private:
        std::unique_ptr<RestoreBudget> opened;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

private:
    unsigned pinsLeft = maxPins;
    unsigned audioLinesLeft = maxAudioLines;
    unsigned pinsSkipped = 0;
    unsigned audioLinesSkipped = 0;
};

} // namespace VOXE

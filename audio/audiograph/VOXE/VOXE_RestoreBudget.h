#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace VOXE
{

/**
    What one restore may build from a saved project: modules, connections, pins and the
    audio lines pins carry, counted across its nested graphs and every module kind. Each
    of them costs a few dozen bytes of the file, but a module or a connection built from
    them holds buffers and event storage of its own (a connection ~30 KB, a piano-roll
    module ~2 MB), and a prepared audio line two buffers of a block, so an unbounded
    restore lets a small damaged file ask for gigabytes. Whatever does not fit is
    skipped and logged, and the rest of the project loads.

    The numbers are generous for real projects: hundreds of modules with a handful of
    pins and connections each come to a few thousand pins and connections, and most
    audio lines belong to plugins, whose pins are built from the plugin rather than
    read. Saved audio pins are the graphs' own and those of plugins that could not be
    loaded, where even dozens of 64-channel plugins stay within the lines.
*/
class RestoreBudget
{
public:
    /** Two thousand modules over all graphs of a project. */
    static constexpr unsigned maxModules = 2048;
    /** Eight for each of those modules. */
    static constexpr unsigned maxConnections = 16384;
    /** A thousand modules with eight pins each. */
    static constexpr unsigned maxPins = 8192;
    /** 64 plugins of 64 channels in and out; at blocks of 1024 samples their buffers take 64 MB. */
    static constexpr unsigned maxAudioLines = 8192;

    /** Holds the modules of one kind, by the class name saved for them, to a smaller number
        than maxModules, for kinds whose modules cost far more than others. Called when the
        kind's factory is registered, before any restore. */
    static void limitModulesOfKind (const juce::String& className, unsigned maxPerRestore);

    /** What limitModulesOfKind set for the class; maxModules for other kinds. */
    static unsigned getMaxModulesOfKind (const juce::String& className);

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

        /** Takes one module of the class from the restore's budget, before it is made;
            false, taking nothing, when it does not fit. */
        bool takeModule (const juce::String& className);

        /** Takes one connection; false when it does not fit. */
        bool takeConnection();

        /** Takes one pin with its audio lines from the restore's budget; false, taking
            nothing, when they do not fit. */
        bool takePin (unsigned numAudioLines);

    private:
        std::unique_ptr<RestoreBudget> opened;

        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

private:
    void logWhatWasSkipped() const;

    unsigned modulesLeft = maxModules;
    unsigned connectionsLeft = maxConnections;
    unsigned pinsLeft = maxPins;
    unsigned audioLinesLeft = maxAudioLines;

    /** Modules of the limited kinds, by class name: taken and skipped. */
    std::map<juce::String, unsigned> modulesOfKindTaken, modulesOfKindSkipped;
    unsigned modulesSkipped = 0;
    unsigned connectionsSkipped = 0;
    unsigned pinsSkipped = 0;
    unsigned audioLinesSkipped = 0;
};

} // namespace VOXE

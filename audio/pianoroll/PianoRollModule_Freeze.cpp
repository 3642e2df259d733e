#include "audio/pianoroll/PianoRollModule.h"
#include "audio/pianoroll/PianoRollModuleEditor.h"

#include "audio/pianoroll/GraphFreezer.h"
#include "audio/pianoroll/PianoRollEventList.h"

#include <memory>

namespace
{
    /** Whether anything audible was captured at all. */
    bool hasAnyChannel (const FrozenGraphSample& sample)
    {
        for (auto* frozen : sample.frozenModules)
            for (int c = 0; c < frozen->numChannels; ++c)
                if (frozen->getChannel (c) != nullptr)
                    return true;

        return false;
    }
}

bool PianoRollModule::setZoneIsFrozen (Zone* zone, bool freeze)
{
    if (zone == nullptr)
        return false;

    if (! freeze)
    {
        delete takeFrozenSample (zone);
        return true;
    }

    if (zone->outputPin == nullptr)
        return true;

    juce::Array<VOXE::Module*> generators;
    GraphFreezer::getFirstGeneratorOutputPins (zone->outputPin, generators);

    if (generators.isEmpty())
        return true;

    if (zone->eventList == nullptr)
        return false;

    // While recording, input notes trigger no zone: the rendering would capture nothing.
    record (false);

    if (editor != nullptr)
        editor->refreshRecordButton();

    playPause (false, true);

    // The rendering must hear the instruments themselves, so a zone frozen again plays its
    // pattern rather than its earlier audio; that audio comes back if freezing fails.
    FrozenGraphSample* previous = nullptr;

    {
        const juce::ScopedLock sl (getLockObject());
        freeAllVoices();
        std::swap (previous, zone->frozenSample);
        zoneBeingFrozen = zone;
    }

    const double loopStart = zone->eventList->getLoopStart().toDouble();
    const double loopEnd = zone->eventList->getLoopEnd().toDouble();
    const auto channel = (int16_t) (zone->inputMidiChannel >= 0 ? zone->inputMidiChannel : 0);

    std::unique_ptr<FrozenGraphSample> sample (GraphFreezer::freeze (getParentGraph(), this, generators,
                                                                     loopEnd, loopStart, loopEnd,
                                                                     (int16_t) zone->lowKey0, channel, 1.0f));

    // Audio in which every channel was silent would leave the zone mute.
    const bool succeeded = sample != nullptr && hasAnyChannel (*sample);

    // Before the audio thread can start a voice on the new audio (the earlier audio, put
    // back on failure, was prepared for when it came).
    if (succeeded)
        prepareFrozenPlayback (sample.get());

    {
        const juce::ScopedLock sl (getLockObject());

        // Voices of the offline rendering stand at its positions, not at the live ones.
        freeAllVoices();
        zoneBeingFrozen = nullptr;

        if (succeeded)
            zone->frozenSample = sample.release();
        else
            std::swap (previous, zone->frozenSample);
    }

    delete previous;
    return succeeded;
}

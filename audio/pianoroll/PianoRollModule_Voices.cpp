#include "audio/pianoroll/PianoRollModule.h"

#include "audio/audiograph/VOXE_JUCE/VOXE_JUCE_Midi.h"
#include "audio/base/AudioPlayHeadEx.h"
#include "audio/groove/Groove.h"
#include "audio/pianoroll/GraphFreezer.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/gui/PianoRollComponentEx.h"
#include "audio/pianoroll/player/PianoRollEventListPlayer.h"
#include "audio/pianoroll/recorder/PianoRollEventListRecorder.h"

#include <algorithm>
#include <limits>

using namespace VOXE;

/**
    One sounding instance of a zone: it plays the zone's pattern (or, for a frozen zone,
    its rendered audio) from the note that started it until that note has ended.
*/
struct PianoRollModule::Voice
{
    explicit Voice (Pool<MonoDelay>* pool)
        : frozenPlayer (new FrozenGraphSamplePlayer (pool))
    {
    }

    ~Voice()
    {
        delete frozenPlayer;
    }

    FrozenGraphSamplePlayer* frozenPlayer;
    PianoRollEventListPlayer player;
    int releaseCountdown = 0;
    bool released = false;
    Timestamp startTime, zoneFirstStart, zoneLastStart, releaseTime;
    int noteId = -1;
    int note = -1;
    int channel = 0;
    Zone* zone = nullptr;
    EventPin* fallbackPin = nullptr;
    EventPin* currentPin = nullptr;
    bool preview = false;

    JUCE_DECLARE_NON_COPYABLE (Voice)
};

namespace
{
    /** The pattern's time 0 falls this long after the note that starts a voice. */
    const Timestamp voiceStartOffset (0.0001);
}

//==============================================================================
PianoRollModule::Voice* PianoRollModule::createVoice()
{
    return new Voice (&delayPool);
}

void PianoRollModule::deleteAllVoices()
{
    for (auto* voice : activeVoices)
    {
        voice->player.removeMidiEventList();
        delete voice;
    }

    activeVoices.clear();

    for (auto* voice : freeVoices)
        delete voice;

    freeVoices.clear();
}

PianoRollModule::Voice* PianoRollModule::getVoice()
{
    if (freeVoices.size() > 0)
    {
        auto* voice = freeVoices[freeVoices.size() - 1];
        freeVoices.remove (freeVoices.size() - 1);
        return voice;
    }

    // Only when every voice sounds: voices are never deleted before the module, so
    // this happens once per new high-water mark.
    return createVoice();
}

void PianoRollModule::freeAllVoices()
{
    for (auto* voice : activeVoices)
    {
        voice->player.removeMidiEventList();
        // A voice freed this way never plays again: its notes are dropped with it rather
        // than sent later by whichever note reuses it.
        voice->player.panic (Timestamp(), nullptr);
        voice->frozenPlayer->restoreAllUsedMonoDelaysBackToPool();
        freeVoices.add (voice);
    }

    activeVoices.clear();

    // The preview voice went too: the next block starts it again at the next bar.
    previewZone = nullptr;
}

void PianoRollModule::forgetPinInVoices (Pin* pin)
{
    for (auto* voice : activeVoices)
    {
        if (voice->fallbackPin == pin)
            voice->fallbackPin = nullptr;

        if (voice->currentPin == pin)
            voice->currentPin = nullptr;
    }
}

void PianoRollModule::releaseVoicesOfZone (Zone* zone)
{
    for (auto* voice : activeVoices)
    {
        if (voice->zone != zone)
            continue;

        voice->fallbackPin = zone->outputPin;
        voice->releaseCountdown = 0;
        voice->released = true;
        voice->releaseTime = Timestamp();
        voice->zone = nullptr;
        voice->player.removeMidiEventList();
    }
}

int PianoRollModule::samplesIntoBlock (Timestamp time) const noexcept
{
    if (playHead == nullptr)
        return 0;

    return (int) juce::jlimit ((int64_t) 0, (int64_t) std::numeric_limits<int>::max(), playHead->samplesFromBlockStart (time));
}

//==============================================================================
void PianoRollModule::startVoice (Voice* voice, Zone* zone, Timestamp start, bool isPreview)
{
    voice->preview = isPreview;
    voice->startTime = voice->zoneFirstStart = voice->zoneLastStart = start;
    voice->zone = zone;
    voice->released = false;
    voice->releaseCountdown = 0;
    voice->fallbackPin = nullptr;
    voice->currentPin = nullptr;

    const Timestamp blockStart = playHead != nullptr ? playHead->blockStart : Timestamp();

    // Negative or zero: the frozen audio starts once the note's time is reached. Its
    // recording began with the freezer's note, so the pattern's own start offset is in it
    // already; only the pattern is offset here.
    const Timestamp audioPosition = blockStart - start;
    const Timestamp patternPosition = audioPosition - voiceStartOffset;
    const int sampleOffset = samplesIntoBlock (start);

    voice->frozenPlayer->setFrozenGraphSample (zone != nullptr ? zone->frozenSample : nullptr);
    voice->frozenPlayer->setPlayHeadToPPQ (accumulatedDelay, sampleOffset, audioPosition.toDouble());
    voice->player.setPianoRollEventList (zone != nullptr ? zone->eventList : nullptr, patternPosition);

    activeVoices.add (voice);
}

void PianoRollModule::noteOn (int note, int channel, int noteId, Timestamp time)
{
    if (note < 0 || note > 127)
        return;

    for (int i = 0; i < zones.size(); ++i)
    {
        auto* zone = getZone (i);

        if (zone == nullptr || note < zone->lowKey0 || note > zone->highKey0)
            continue;

        if (zone->inputMidiChannel != -1 && zone->inputMidiChannel != channel)
            continue;

        if (zoneBeingFrozen != nullptr && zone != zoneBeingFrozen)
            continue;

        auto* voice = getVoice();
        voice->noteId = noteId;
        voice->note = note;
        voice->channel = channel;

        // Every voice of a zone shares the first voice's start (mode first) and the
        // newest start (mode last).
        Timestamp firstStart = time;
        bool foundFirst = false;

        for (auto* other : activeVoices)
        {
            if (other->zone != zone)
                continue;

            if (! foundFirst)
            {
                firstStart = other->zoneFirstStart;
                foundFirst = true;
            }

            other->zoneLastStart = time;
        }

        startVoice (voice, zone, time, false);
        voice->zoneFirstStart = firstStart;
    }
}

void PianoRollModule::releaseVoice (Voice* voice, Timestamp time)
{
    if (voice->released)
        return;

    // Anything above 0 keeps the voice until its frozen audio has faded out (a voice
    // without frozen audio ends in this block anyway).
    voice->releaseCountdown = std::max (1, (int) (getSampleRate() / 30.0));
    voice->released = true;
    voice->releaseTime = time;
}

void PianoRollModule::noteOff (int note, int channel, Timestamp time)
{
    for (auto* voice : activeVoices)
        if (voice->note == note && voice->channel == channel)
            releaseVoice (voice, time);
}

void PianoRollModule::startPreviewVoice (Timestamp start, Zone* zone)
{
    auto* voice = getVoice();
    voice->noteId = -1;
    voice->note = -1;
    voice->channel = 0;
    startVoice (voice, zone, start, true);
}

void PianoRollModule::releasePreviewVoice (Timestamp time)
{
    // An earlier preview voice may still be fading out: the one still playing is meant.
    for (auto* voice : activeVoices)
    {
        if (voice->preview && ! voice->released)
        {
            releaseVoice (voice, time);
            return;
        }
    }
}

//==============================================================================
void PianoRollModule::process (int numSamples)
{
    Graph* top = getTopLevelGraph();
    playHead = top != nullptr ? top->getPlayHead() : nullptr;

    if (playHead == nullptr)
    {
        // Nothing is rendered, but what arrived must not pile up for the next block.
        clearPins (In, numSamples);
        return;
    }

    const Timestamp blockStart = playHead->blockStart;
    const Timestamp blockLength = playHead->blockLength;

    Zone* editedZone = getZone (lastEditedZone);
    clearPins (Out, numSamples);

    auto* inputPin = static_cast<EventPin*> (getPin (In, Events, 0));
    EventList* input = inputPin != nullptr ? &inputPin->getEventList() : nullptr;

    if (recording)
    {
        // While recording the input is monitored, not played.
        for (auto* voice : activeVoices)
            if (! voice->preview)
                releaseVoice (voice, blockStart);
    }
    else if (input != nullptr)
    {
        for (uint32_t i = 0; i < input->getNumEvents(); ++i)
        {
            const Event& e = input->getEvent (i);

            if (e.isNoteOn())
                noteOn (e.pitch, e.channel, e.noteId, e.timestamp);
            else if (e.isNoteOff())
                noteOff (e.pitch, e.channel, e.timestamp);
        }
    }

    if (previewPlaying)
    {
        if (editedZone != previewZone)
        {
            releasePreviewVoice (blockStart);
            previewZone = editedZone;
            previewStart = blockStart.quantizeUp (Timestamp (4, 1));

            if (previewZone != nullptr)
                startPreviewVoice (previewStart, previewZone);
        }
    }
    else if (previewZone != nullptr)
    {
        releasePreviewVoice (blockStart);
        previewZone = nullptr;
    }

    processVoices (blockStart, blockLength, groove, numSamples);

    if (previewPlaying && recording && input != nullptr)
        recorder->recordEvents (previewStart, *input);

    EventPin* editedPin = editedZone != nullptr ? editedZone->outputPin : nullptr;

    if (editedPin != monitorPin || ! recording)
    {
        if (monitorPin != nullptr)
            noteMemory.generateNoteOffs (monitorPin->getEventList(), blockStart, 0);

        monitorPin = editedPin;
    }

    if (editedPin != nullptr)
    {
        auditionBuffer.clear();

        {
            const juce::ScopedLock sl (editorLock);

            if (editorPianoRoll != nullptr)
                editorPianoRoll->processNextMidiBuffer (auditionBuffer, numSamples);
        }

        juceMidiBufferToEventList (auditionBuffer, editedPin->getEventList(), blockStart,
                                   playHead->quarterNotesPerSample, false, editedZone->outputMidiChannel);

        if (recording && input != nullptr)
        {
            editedPin->getEventList().addEvents (*input, EventList::ByTimestamp,
                                                 std::numeric_limits<int>::min(), -std::numeric_limits<double>::max(),
                                                 0, Timestamp());
            noteMemory.process (*input);
        }
    }

    processOutputConnections (numSamples);
    clearPins (In, numSamples);
}

void PianoRollModule::processVoices (Timestamp blockStart, Timestamp blockLength, Groove* grooveToUse, int numSamples)
{
    for (auto* voice : activeVoices)
        if (voice->zone != nullptr)
            voice->zone->envsWrittenThisBlock = false;

    Zone* editedZone = getZone (lastEditedZone);
    Voice* trackedVoice = nullptr;

    const double tempo = playHead != nullptr ? playHead->tempo.load() : 120.0;
    const double blockLengthQuarterNotes = blockLength.toDouble();

    for (auto* voice : activeVoices)
    {
        Zone* zone = voice->zone;
        const bool frozen = zone != nullptr && zone->frozenSample != nullptr;

        Timestamp length = voice->released ? voice->releaseTime - blockStart : blockLength;
        length.clipToOneTickIfLessThanOneTick();

        if (frozen)
        {
            auto* frozenPlayer = voice->frozenPlayer;

            if (voice->released)
            {
                bool done = false;

                if (frozenPlayer->isReleasing())
                {
                    done = frozenPlayer->process (accumulatedDelay, blockLengthQuarterNotes, 0, numSamples, tempo);
                }
                else
                {
                    // The part of the block before the release plays on, the rest fades from
                    // the sample where a live note-off at that time would stop the instrument.
                    const int held = juce::jmin (numSamples, samplesIntoBlock (blockStart + length));

                    if (held > 0)
                        frozenPlayer->process (accumulatedDelay, blockLengthQuarterNotes, 0, held, tempo);

                    frozenPlayer->release();

                    if (held < numSamples)
                        done = frozenPlayer->process (accumulatedDelay, blockLengthQuarterNotes, held, numSamples - held, tempo);
                }

                if (done)
                    voice->releaseCountdown = 0;
            }
            else
            {
                if (voice->startTime > blockStart)
                    frozenPlayer->setSamplesUntilStart (samplesIntoBlock (voice->startTime));

                frozenPlayer->process (accumulatedDelay, blockLengthQuarterNotes, 0, numSamples, tempo);
            }
        }
        else
        {
            // Without frozen audio nothing sounds on after the pattern's last note-offs.
            voice->releaseCountdown = 0;
        }

        const double transposition = (! voice->preview && zone != nullptr && zone->rootKey >= 0)
                                         ? (double) (voice->note - zone->rootKey) : 0.0;

        if (trackedVoice == nullptr && zone != nullptr && zone == editedZone)
            trackedVoice = voice;

        EventPin* pin = (zone != nullptr && zone->outputPin != nullptr) ? zone->outputPin : voice->fallbackPin;
        const int channel = zone != nullptr ? zone->outputMidiChannel : 0;

        if (pin != voice->currentPin)
        {
            if (voice->currentPin != nullptr)
                voice->player.panic (blockStart, &voice->currentPin->getEventList());

            voice->currentPin = pin;
        }

        // A frozen zone's pattern still advances; its sound comes from the frozen audio.
        voice->player.process (blockStart, length, (pin != nullptr && ! frozen) ? &pin->getEventList() : nullptr,
                               voice->released, 1.0f, transposition, grooveToUse, channel);

        if (zone == nullptr)
            continue;

        // A mode that is neither first nor last (a damaged file may hold one) is add
        // in every respect: its own base and every voice writing.
        const bool everyVoiceAdds = zone->envMode != ZoneEnvMode::first && zone->envMode != ZoneEnvMode::last;

        for (auto* env : zone->envs)
        {
            const Timestamp base = zone->envMode == ZoneEnvMode::first ? voice->zoneFirstStart
                                 : zone->envMode == ZoneEnvMode::last  ? voice->zoneLastStart
                                                                       : voice->startTime;

            Timestamp position = blockStart - base;

            if (zone->eventList != nullptr)
                position = zone->eventList->getPPQTruncated (position);

            const double level = env->getLevelForPosition (position.toDouble());
            AutomationPin* destination = env->destination;

            if (destination == nullptr)
                continue;

            if (destination->noNewValue)
            {
                destination->value = 0.0f;
                destination->noNewValue = false;
            }

            if (everyVoiceAdds || ! zone->envsWrittenThisBlock)
                destination->value = (float) juce::jlimit (0.0, 1.0, (double) destination->value + level);
        }

        zone->envsWrittenThisBlock = true;
    }

    // Voices whose sound has ended become idle; the others keep their order.
    int kept = 0;

    for (int i = 0; i < activeVoices.size(); ++i)
    {
        auto* voice = activeVoices[i];

        if (voice->released && voice->releaseCountdown < 1)
        {
            voice->player.removeMidiEventList();
            // Frozen audio cut short (its zone was unfrozen or removed) has not handed
            // its delay lines back yet.
            voice->frozenPlayer->restoreAllUsedMonoDelaysBackToPool();
            freeVoices.add (voice);
        }
        else
        {
            activeVoices[kept++] = voice;
        }
    }

    while (activeVoices.size() > kept)
        activeVoices.remove (activeVoices.size() - 1);

    {
        const juce::ScopedLock sl (editorLock);

        if (editorPianoRoll != nullptr)
            editorPianoRoll->setPianoRollEventListPlayerToTrack (trackedVoice != nullptr ? &trackedVoice->player : nullptr);
    }

    Pin** eventOutputs = getPins (Out, Events);

    for (unsigned i = 0; i < getNumPins (Out, Events); ++i)
    {
        auto& events = static_cast<EventPin*> (eventOutputs[i])->getEventList();

        if (playHead != nullptr)
            events.addSamplePositions (*playHead, numSamples);
        else
            events.addSamplePositions (blockStart, blockLength, numSamples);
    }
}

void PianoRollModule::prepareFrozenPlayback (const FrozenGraphSample* incoming)
{
    Graph* graph = getParentGraph();

    if (graph == nullptr)
        return;

    // Zones and their samples change on this thread only, so they are read unlocked.
    int numLines = 0;
    int latency = 0;

    auto need = [&] (const FrozenGraphSample* sample)
    {
        // A graph taken down removes its modules without telling anyone: instruments
        // already gone must not be asked for their lines.
        if (sample == nullptr || ! sample->refersOnlyToModulesOf (*graph))
            return;

        numLines += sample->getNumOutputLines();
        latency = std::max (latency, sample->getLargestLatencyBeyond (accumulatedDelay));
    };

    for (int i = 0; i < zones.size(); ++i)
        if (auto* zone = getZone (i))
            need (zone->frozenSample);

    need (incoming);

    if (numLines == 0)
        return;

    FrozenGraphSamplePlayer::prepareDelayLines (delayPool, getLockObject(), numLines, latency, [this] (auto&& visit)
    {
        // Free voices gave their lines back; only sounding ones hold any.
        for (auto* voice : activeVoices)
            visit (*voice->frozenPlayer);
    });
}

FrozenGraphSample* PianoRollModule::takeFrozenSample (Zone* zone)
{
    const juce::ScopedLock sl (getLockObject());

    for (auto* voice : activeVoices)
    {
        if (voice->zone == zone)
        {
            voice->frozenPlayer->setFrozenGraphSample (nullptr);
            voice->frozenPlayer->restoreAllUsedMonoDelaysBackToPool();
        }
    }

    auto* sample = zone->frozenSample;
    zone->frozenSample = nullptr;
    return sample;
}

#pragma once

#include "audio/audiograph/VOXE/VOXE.h"
#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.h"
#include "audio/base/Timestamp.h"
#include "audio/env/Env.h"
#include "audio/misc/Delay.h"
#include "audio/zones/Zone.h"
#include "containers/NonShrinkingArray.h"
#include "containers/NonShrinkingOwnedArray.h"
#include "containers/Pool.h"
#include "misc/UndoManagerEx.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AudioPlayHeadEx;
class FrozenGraphSample;
class Groove;
class PianoRollComponentEx;
class PianoRollEventList;
class PianoRollEventListRecorder;
class PianoRollModuleEditor;
class UIDGenerator;

/** How a zone's envelopes are timed when several of its notes sound. */
enum class ZoneEnvMode : int32_t
{
    first = 0,  // from the start of the earliest note of the current run of overlapping notes
    last  = 1,  // from the start of the zone's newest note
    add   = 2   // from each note's own start; the levels of all the zone's notes add up
};

/** The name a zone's envelope mode is shown with: "First", "Last" or "Add" (any value
    that is neither first nor last counts as add). */
const char* getZoneEnvModeName (ZoneEnvMode mode) noexcept;

//==============================================================================
/**
    The graph module that turns incoming notes into looped note patterns, envelopes
    and rendered audio.

    It owns an ordered list of key zones. A note arriving at "Trigger/Record In" starts a
    voice for every zone whose key range holds it; the voice plays the zone's pattern
    into the zone's output event pin and its envelopes into automation pins until the
    note ends (or, for a frozen zone, plays the rendered audio instead). The module also
    previews the zone shown in its editor ("Play"), records and monitors input into
    that zone ("Record/Monitor"), and passes the editor's audition notes on.

    One critical section, the module lock, guards the zone list, every zone's event
    list and every envelope: the engine holds it around process(), and the message
    thread takes it only for short exchanges.
*/
class PianoRollModule : public VOXE::JUCEModule,
                        public UndoManagerEx::Listener,
                        public ZoneList::Listener,
                        public VOXE::GraphListener
{
public:
    struct Voice;

    //==============================================================================
    /** An envelope that drives one of the module's output automation pins. Made only by
        createEnv, with the module lock as the envelope's lock. */
    class EnvWithDestination : public Env
    {
    public:
        explicit EnvWithDestination (PianoRollModule* owner);
        ~EnvWithDestination() override;

        static constexpr uint32_t chunkId = 0;
        static constexpr const char* chunkName = "envWithDestination";

        /** "destination" (the index among the module's output automation pins, -1 for
            none), then "env". The caller owns the chunk. */
        Chunk* createChunk() const;
        /** Reads what createChunk wrote; a destination index that names no pin gives none.
            False when the chunk holds no envelope (the envelope is left as it was). */
        bool restoreFromChunk (Chunk* chunk);

        PianoRollModule* module;
        VOXE::AutomationPin* destination = nullptr;
    };

    //==============================================================================
    /** A key zone with the piano-roll settings: its note pattern, its envelopes, where
        it plays and how it is triggered and timed. */
    class Zone : public ::Zone
    {
    public:
        Zone();
        /** Deletes the frozen sample, the event list and every envelope. */
        ~Zone() override;

        /** With another piano-roll zone: the base part, then root key, slice distance,
            output pin, both channels and envelope mode. The notes, envelopes and frozen
            sample never move. Other kinds of zone change nothing. */
        void copyFrom (::Zone* other) override;
        void swapWith (::Zone* other) override;

        static constexpr uint32_t chunkId = 1;
        static constexpr const char* chunkName = "PianoRollModuleZone";

        /** The caller owns the chunk; null when building it failed. */
        Chunk* createChunk() override;

        using ::Zone::restoreFromChunk;
        /** Restores what createChunk wrote; pin indexes are resolved against module,
            whose pins must have been restored already. */
        void restoreFromChunk (PianoRollModule* module, Chunk* chunk);

        PianoRollEventList* eventList = nullptr;
        NonShrinkingOwnedArray<EnvWithDestination> envs;
        int32_t sliceDistance = 0;
        int32_t rootKey = -1;                       // -1: no transposition
        VOXE::EventPin* outputPin = nullptr;
        int32_t inputMidiChannel = -1;              // -1: any channel
        int32_t outputMidiChannel = 0;              // negative: each note keeps its own
        ZoneEnvMode envMode = ZoneEnvMode::first;
        FrozenGraphSample* frozenSample = nullptr;  // owned; null when not frozen
        bool envsWrittenThisBlock = false;          // scratch of the voice processing

        /** Envelopes whose automation pin left the module while nothing kept them for an
            undo; each goes back to envs when its pin returns. Owned; every one of them
            holds a reference on its destination pin, so the address cannot be reused. */
        struct ParkedEnv
        {
            int envIndex;
            EnvWithDestination* env;
        };

        std::vector<ParkedEnv> parkedEnvs;

    private:
        void deleteParkedEnvs();

        JUCE_DECLARE_NON_COPYABLE (Zone)
    };

    //==============================================================================
    PianoRollModule();
    ~PianoRollModule() override;

    static constexpr const char* className = "PianoRollModule";
    /** How many of them one project's restore builds (see VOXE::RestoreBudget). */
    static constexpr unsigned maxPerRestore = 256;
    static constexpr uint32_t chunkId = 4353;
    static constexpr int16_t chunkRevision = 3;
    static constexpr int minimumEditorWidth = 754, minimumEditorHeight = 592;
    static constexpr int initialNumVoices = 32;

    /** A new zone playing into the first output event pin, with an empty pattern made
        with the module's id generator and lock. The caller owns it. */
    Zone* createZone();
    /** A new envelope with the module lock and no destination. The caller owns it. */
    EnvWithDestination* createEnv();

    //==============================================================================
    // Services of the application, given by PianoRollModuleServices (message thread).

    /** Set once. The undo manager is required (the module then listens to it); without a
        command manager the editor's key commands are not registered. */
    void setUndoManagerAndApplicationCommandManager (UndoManagerEx* undoManager,
                                                     juce::ApplicationCommandManager* commandManager);
    /** Given to every zone's list; with renumber, their events get new ids from it. */
    void setPianoRollEventsUIDGenerator (UIDGenerator* generator, bool renumber);
    /** Not owned; the recorder gets it too. Null means straight timing. */
    void setGroove (Groove* groove);

    UndoManagerEx* getUndoManager() const noexcept                          { return undoManager; }
    juce::ApplicationCommandManager* getApplicationCommandManager() const noexcept { return commandManager; }
    UIDGenerator* getPianoRollEventsUIDGenerator() const noexcept           { return eventIdGenerator; }
    Groove* getGroove() const noexcept                                      { return groove; }

    /** Registers the module as a listener of its current top-level graph, leaving the
        graph it listened to before; nothing when it is in no graph. */
    void listenToTopLevelGraph();
    /** Unregisters from the graph it registered with, if any. */
    void stopListeningToGraph();
    VOXE::Graph* getListenedGraph() const noexcept                          { return listenedGraph; }

    //==============================================================================
    // Zones and switches, for the editors (message thread).

    ZoneList& getZones() noexcept                                           { return zones; }
    /** The piano-roll zone at an index, or null. */
    Zone* getZone (int index) const noexcept;

    /** Preview of the edited zone ("Play"); refreshes the editor's button when asked.
        Switching it ends the recorder's take: keys held over it make no note. */
    void playPause (bool play, bool refreshButton);
    bool isPlaying() const noexcept                                         { return previewPlaying; }

    /** "Record/Monitor": input is recorded into, and monitored through, the edited zone. */
    void record (bool on);
    bool isRecording() const noexcept                                       { return recording; }

    /** The zone shown in the editor: previewed, monitored and recorded into. An index
        that names no zone leaves the recorder without a target. */
    void setLastEditedZone (int index);
    int getLastEditedZone() const noexcept                                  { return lastEditedZone; }

    PianoRollEventListRecorder& getRecorder() noexcept                      { return *recorder; }

    /** The editor's size, saved with the module; the editor writes it when resized. */
    void setEditorSize (int width, int height) noexcept                     { editorWidth = width; editorHeight = height; }
    int getEditorWidth() const noexcept                                     { return editorWidth; }
    int getEditorHeight() const noexcept                                    { return editorHeight; }

    /** The open editor, or null. */
    PianoRollModuleEditor* getEditor() const noexcept                       { return editor; }

    /** Freezes a zone's sound into audio, or unfreezes it. Message thread. */
    bool setZoneIsFrozen (Zone* zone, bool freeze);

    /** Every active voice stops at once: its pending note-offs are dropped, its delay
        lines go back to the pool and it becomes idle. The caller holds the module lock. */
    void freeAllVoices();

    /** Unfreezes every zone whose frozen audio came from one of the modules, or from a
        module inside one of them (sub-graphs are searched), then tells the user. */
    void dereferenceFrozenZonesFromModules (VOXE::Module** modules, int count);

    /** Adds an input event pin "Record In" when the module has exactly one input event pin. */
    void addRecordInputPinIfNeeded();
    /** With a parent graph and exactly two input event pins: whether both are fed from one
        and the same input event pin of the parent graph. */
    bool areBothInputPinsConnectedToOneSamePin();

    int getNumActiveVoices() const noexcept                                 { return activeVoices.size(); }
    int getNumFreeVoices() const noexcept                                   { return freeVoices.size(); }

    //==============================================================================
    /** The module's two informational alerts (zones unfrozen, a project part it cannot
        read) go through this handler; the default shows them without a modal loop. */
    using AlertHandler = std::function<void (const juce::String& title, const juce::String& message)>;
    static void setAlertHandler (AlertHandler handler);

    //==============================================================================
    // VOXE::Module
    bool canPinBeAdded (VOXE::Direction direction, VOXE::MediaType type) override;
    bool canPinBeRemoved (VOXE::Pin* pin) override;
    bool addPin (VOXE::Pin* pin) override;
    bool removePin (VOXE::Pin* pin, bool notify) override;
    void pinChanged (VOXE::Pin* pin) override;
    void moduleAboutToBeAddedToGraph() override;
    void moduleAboutToBeRemovedFromParentGraph() override;
    Chunk* createChunk() override;
    bool restoreFromChunk (Chunk& chunk) override;
    void postGraphLoad() override;
    void process (int numSamples) override;
    void prepareToPlay (double sampleRate, int maxBlockSize, bool force) override;
    /** Frozen zones' audio is delayed by their instruments' latencies: room for the new
        ones is made here, so that the audio thread never allocates for it. */
    void connectionLatenciesComputed() override;

    // VOXE::JUCEModule
    juce::Component* createEditor (bool& resizable) override;
    void destroyEditor (juce::Component* editor) override;
    void getMinimumSize (int& width, int& height) override;

    // VOXE::GraphListener
    void graphChanged (VOXE::Graph* graph, NotificationReason reason, uint64_t a, uint64_t b) override;
    void graphDetachOrAttach (VOXE::Graph* graph, bool detach) override;

    // UndoManagerEx::Listener
    juce::UndoableAction* aboutToPerformUndoableAction (juce::UndoableAction* action) override;

    // ZoneList::Listener
    void zoneListZoneAboutToBeRemoved (ZoneList* list, int index) override;
    void zoneListZoneAboutToBeRemovedLocked (ZoneList* list, int index) override;
    void zoneListChanged (ZoneList* list) override;

    //==============================================================================
    // The audio side; the engine calls them with the module locked.
    void noteOn (int note, int channel, int noteId, Timestamp time);
    void noteOff (int note, int channel, Timestamp time);
    void startPreviewVoice (Timestamp start, Zone* zone);
    void releasePreviewVoice (Timestamp time);
    void processVoices (Timestamp blockStart, Timestamp blockLength, Groove* grooveToUse, int numSamples);
    /** The sample of the block a time falls in, as the engine places events there; 0 for
        times before the block. */
    int samplesIntoBlock (Timestamp time) const noexcept;

private:
    friend class Undoableaction_Pre_Graph_Module_Remove_Pin;

    Voice* getVoice();
    Voice* createVoice();
    void deleteAllVoices();
    void startVoice (Voice* voice, Zone* zone, Timestamp start, bool isPreview);
    /** Lets the voice's note end at time: its pattern sends its note-offs, and frozen
        audio fades out (the voice stays until the fade is done). Released voices are
        left as they are. */
    void releaseVoice (Voice* voice, Timestamp time);
    /** Message thread, without the module lock: the delay pool and the sounding voices'
        delay lines get room for the frozen zones' instruments (and those of a sample
        about to be handed to a zone) at their current latencies. The lines are made
        unlocked and only exchanged under the lock. */
    void prepareFrozenPlayback (const FrozenGraphSample* incoming = nullptr);
    /** Voices that play into or fell back to the pin forget it (under the module lock). */
    void forgetPinInVoices (VOXE::Pin* pin);
    /** Voices of the zone let it go: released at once, their notes end on its pin. */
    void releaseVoicesOfZone (Zone* zone);
    /** Takes the zone's frozen sample out under the module lock, so that no voice still
        reads it once the caller deletes it: the zone's voices drop it and return their
        delay lines. */
    FrozenGraphSample* takeFrozenSample (Zone* zone);

    /** Takes out of every zone the envelopes aimed at the pin; called under the module lock. */
    void parkEnvsRoutedTo (VOXE::AutomationPin* pin);
    /** Puts back every parked envelope whose pin belongs to the module again. */
    void rebindParkedEnvs();

    static void showAlert (const juce::String& title, const juce::String& message);

    int indexOfOutputPin (const VOXE::Pin* pin, VOXE::MediaType type) const noexcept;

    juce::ApplicationCommandManager* commandManager = nullptr;
    /** The manager the open editor's commands went to; they leave it again on closing. */
    juce::ApplicationCommandManager* editorCommandManager = nullptr;
    UndoManagerEx* undoManager = nullptr;
    ZoneList zones;
    NonShrinkingArray<Voice*> activeVoices, freeVoices;
    Pool<MonoDelay> delayPool;
    PianoRollComponentEx* editorPianoRoll = nullptr;
    PianoRollModuleEditor* editor = nullptr;
    juce::CriticalSection editorLock;
    int lastEditedZone = -1;
    int editorWidth = minimumEditorWidth, editorHeight = minimumEditorHeight;
    AudioPlayHeadEx* playHead = nullptr;
    UIDGenerator* eventIdGenerator = nullptr;
    juce::MidiBuffer auditionBuffer;
    bool recording = false;
    std::unique_ptr<PianoRollEventListRecorder> recorder;
    Timestamp previewStart;
    VOXE::EventPin* monitorPin = nullptr;
    VOXE::EventListNoteMemory noteMemory;
    bool previewPlaying = false;
    Zone* previewZone = nullptr;
    Groove* groove = nullptr;
    /** While a zone is rendered for freezing, only it answers the note the freezer sends:
        other zones that hold the key would play into the same instruments. */
    Zone* zoneBeingFrozen = nullptr;

    VOXE::Graph* listenedGraph = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PianoRollModule)
    JUCE_DECLARE_NON_COPYABLE (PianoRollModule)
};

//==============================================================================
/**
    Performed just before a pin removal, in the same transaction: it takes the pin's
    users among the module's zones (their output pin) and envelopes (their destination)
    and keeps them, so that undoing the transaction, which first brings the pin back,
    binds them to it again. While the removal stands the action owns the envelopes.
*/
class Undoableaction_Pre_Graph_Module_Remove_Pin : public juce::UndoableAction
{
public:
    Undoableaction_Pre_Graph_Module_Remove_Pin (PianoRollModule* module, ZoneList* zoneList, VOXE::Pin* pin);
    ~Undoableaction_Pre_Graph_Module_Remove_Pin() override;

    bool perform() override;
    bool undo() override;

    struct IndexedEnv
    {
        int32_t zoneIndex;
        int32_t envIndex;
        PianoRollModule::EnvWithDestination* env;
    };

private:
    /** Puts the envelopes back in their zones; called with the module locked. */
    void restoreRemovedEnvs();

    bool performed = false;
    PianoRollModule* module;
    ZoneList* zoneList;
    VOXE::Pin* pin;
    juce::Array<int32_t> zoneIndices;
    juce::Array<IndexedEnv> removedEnvs;

    JUCE_DECLARE_NON_COPYABLE (Undoableaction_Pre_Graph_Module_Remove_Pin)
};

//==============================================================================
/** Creates "PianoRollModule" modules for the graph loader. */
class PianoRollModuleFactory : public VOXE::ModuleFactory
{
public:
    VOXE::Module* createModuleForName (const juce::String& name) override;
};

/** Registers the piano-roll module's factory once (later calls do nothing); the program
    and the tests call it at start-up, as for the graph's own factory. */
void registerPianoRollModuleFactory();

// Graph objects, modules and pins: reference counting, pin tables, pin kinds,
// line buffers, pin edits and their notifications, sleeping and the graph nesting.

#include "tests/engine/GraphTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace testkit;

namespace
{

/** Counts its own destruction. */
class LifeCounter : public RefCountedObject
{
public:
    // The counter is held by reference, so the int must outlive the object. The tests declare it
    // before creating any counters, and can still read it after an object has deleted itself.
    explicit LifeCounter (int& destroyedCount) : destroyed (destroyedCount) {}
    ~LifeCounter() override     { ++destroyed; }

private:
    int& destroyed;
};

/** A module without pins of its own that exposes its sleeping state and records
    the calls the engine makes on it. */
class ProbeModule : public Module
{
public:
    explicit ProbeModule (const juce::String& name = "probe") : Module (name) {}

    // Renders nothing itself: whatever the output buffers already hold is passed on through the
    // connections. The inputs are cleared last, so the next block does not start with this block's
    // input.
    void process (int numSamples) override
    {
        ++processCalls;
        processOutputConnections (numSamples);
        clearPins (In, numSamples);
    }

    // The name has to be copied before the call is forwarded. The base method releases the
    // module's reference, and if that was the last one the pin is gone when it returns.
    bool removePin (Pin* pin, bool notify) override
    {
        removedPinNames.push_back (pin->getName().toStdString());
        removeNotifyFlags.push_back (notify);
        return Module::removePin (pin, notify);
    }

    // The stored pointers take no reference, so use them for identity checks while the pin still
    // exists. The call is not forwarded to the base class.
    void pinChanged (Pin* pin) override     { changedPins.push_back (pin); }

    // Moves the silence counter straight to a chosen value. With 100000, above the limit of 88200
    // samples at 44100 Hz, a module is asleep at once, without rendering two seconds of blocks.
    void setSamplesSinceAwake (int samples) { samplesSinceAwake = samples; }
    int getInjectionCountdown() const       { return injectionCountdown.load(); }
    void setInjectionCountdown (int value)  { injectionCountdown = value; }

    // The unchecked cast relies on the audio table holding only AudioPin objects, and the event
    // accessor below relies on the same for its kind. An index out of range gives null from
    // getPin, and the cast keeps it null.
    AudioPin* audioPin (Direction d, int i = 0) const  { return static_cast<AudioPin*> (getPin (d, Audio, i)); }
    EventPin* eventPin (Direction d, int i = 0) const  { return static_cast<EventPin*> (getPin (d, Events, i)); }

    int processCalls = 0;
    std::vector<std::string> removedPinNames;
    // Runs parallel to removedPinNames: entry i of both vectors comes from the same removePin
    // call.
    std::vector<bool> removeNotifyFlags;
    std::vector<Pin*> changedPins;
};

/** An audio pin that records every prepareToPlay it gets. */
class CountingAudioPin : public AudioPin
{
public:
    using AudioPin::AudioPin;

    // Records the call before forwarding it, so calls that leave the buffers as they are, such as
    // a change of rate alone, are counted as well.
    void prepareToPlay (double rate, int blockSize) override
    {
        calls.push_back ({ rate, blockSize });
        AudioPin::prepareToPlay (rate, blockSize);
    }

    std::vector<std::pair<double, int>> calls;
};

/** Records pin notifications together with the state of the pin at that moment. */
class PinNotificationInspector : public GraphListener
{
public:
    // Snapshot of one notification. Counts and indexes are copied because they change as soon as
    // the callback returns. The pointers take no reference and may dangle later, so the tests
    // compare them but do not follow them.
    struct Seen
    {
        Graph* graph;
        NotificationReason reason;
        Module* module;
        Pin* pin;
        Module* pinParentAtThatTime;
        int indexAtThatTime;
        int referenceCountAtThatTime;
        unsigned connectionsAtThatTime;
        // Tells two cases apart: 0 is an audio pin that has not been prepared yet, -1 is a pin
        // that is not an audio pin at all.
        int preparedBlockSizeAtThatTime;
    };

    // For the two pin reasons the integer arguments carry the addresses of the module and the pin.
    // The reason has to be checked before the casts, because nothing here says what the arguments
    // mean for other reasons.
    void graphChanged (Graph* graph, NotificationReason reason, uint64_t a, uint64_t b) override
    {
        if (reason != PinAdded && reason != PinRemoved)
            return;

        auto* module = reinterpret_cast<Module*> ((juce::pointer_sized_uint) a);
        auto* pin = reinterpret_cast<Pin*> ((juce::pointer_sized_uint) b);
        // A run-time checked cast, since pins of every kind are reported here. It needs a live
        // pin, which holds for removals too because the notification comes before the module lets
        // go of the pin.
        auto* audio = dynamic_cast<AudioPin*> (pin);

        // The values are listed in the order of the fields of Seen, so a field that is added or
        // moved there must be added or moved here. All of them are read during the callback, which
        // is what makes the before-or-after checks possible.
        seen.push_back ({ graph, reason, module, pin, pin->getParentModule(), module->indexOfPin (pin),
                          pin->getReferenceCount(), pin->getNumConnections (BothDirections),
                          audio != nullptr ? audio->getPreparedBlockSize() : -1 });
    }

    void graphDetachOrAttach (Graph*, bool) override {}

    std::vector<Seen> seen;
};

// There is no bounds check: the line must hold at least numSamples samples, so a pin has to be
// prepared with that block size or a larger one first.
void fillLine (float* line, int numSamples, float value)
{
    std::fill (line, line + numSamples, value);
}

} // namespace

//==============================================================================
TEST (GraphObjectTest, DirectionAndMediaTypeNamesExistOnlyForRealValues)
{
    EXPECT_STREQ (getDirectionName (In), "In");
    EXPECT_STREQ (getDirectionName (Out), "Out");

    // Plain ints allow values that the enum does not have. The comparison is with a null pointer,
    // not an empty text, so callers must check the result before using it as a string.
    for (int other : { (int) BothDirections, 2, -1, 255 })
        EXPECT_EQ (getDirectionName (other), nullptr) << other;

    EXPECT_STREQ (getMediaTypeName (Audio), "Audio");
    EXPECT_STREQ (getMediaTypeName (Events), "Events");
    EXPECT_STREQ (getMediaTypeName (Automation), "Automation");

    for (int other : { 3, (int) AllMediaTypes, (int) NoMediaType, -1 })
        EXPECT_EQ (getMediaTypeName (other), nullptr) << other;
}

TEST (GraphObjectTest, ReleaseDeletesOnlyWhenTheCountReachesZero)
{
    int destroyed = 0;
    // The object must come from new, because release deletes it. After the last release the
    // pointer dangles, and only the counter outside the object may be read.
    auto* object = new LifeCounter (destroyed);
    EXPECT_EQ (object->getReferenceCount(), 0);

    object->retain();
    object->retain();
    EXPECT_EQ (object->getReferenceCount(), 2);

    object->release();
    EXPECT_EQ (destroyed, 0);
    EXPECT_EQ (object->getReferenceCount(), 1);

    object->release();
    EXPECT_EQ (destroyed, 1);

    // An object nobody ever retained goes with its first release (the count drops below 1).
    auto* unowned = new LifeCounter (destroyed);
    unowned->release();
    EXPECT_EQ (destroyed, 2);
}

// The reference counts show who holds what: setEditorCache retains the new cache and releases the
// old one, and the owner's destructor releases the last one set.
TEST (GraphObjectTest, EditorCacheIsHeldWithOneReferenceAndReleasedWithTheObject)
{
    int destroyed = 0;
    auto* kept = new LifeCounter (destroyed);
    // Without this reference, replacing the cache further down would take the count to 0 and
    // delete the object, and the count checks after that would read freed memory.
    kept->retain(); // the test's own reference

    auto* module = new ProbeModule();
    module->retain();
    EXPECT_EQ (module->getEditorCache(), nullptr);

    module->setEditorCache (kept);
    EXPECT_EQ (kept->getReferenceCount(), 2);

    module->setEditorCache (kept); // the same cache again takes no second reference
    EXPECT_EQ (kept->getReferenceCount(), 2);

    // The test takes no reference of its own here, so the module's is the only one. That makes the
    // destruction of the module observable through the counter.
    auto* replacement = new LifeCounter (destroyed);
    module->setEditorCache (replacement);
    EXPECT_EQ (kept->getReferenceCount(), 1);
    EXPECT_EQ (replacement->getReferenceCount(), 1);
    EXPECT_EQ (destroyed, 0);

    // The module's count falls from 1 to 0 and it deletes itself, which takes the replacement from
    // 1 to 0 as well. The first cache was already let go at the exchange, so its count stays at 1.
    module->release();
    EXPECT_EQ (destroyed, 1) << "the cache held only by the module goes with it";
    EXPECT_EQ (kept->getReferenceCount(), 1);

    // A pin holds its cache the same way.
    auto* pin = new EventPin (In, "pin", -1);
    pin->retain();
    pin->setEditorCache (kept);
    EXPECT_EQ (kept->getReferenceCount(), 2);
    pin->release();
    EXPECT_EQ (kept->getReferenceCount(), 1);

    kept->release();
    EXPECT_EQ (destroyed, 2);
}

TEST (GraphObjectTest, NewModulesAndPinsStartUnplacedUnpreparedAndUnowned)
{
    // Lives on the stack with a count of 0, so it must not be retained and released in this test:
    // the release would try to delete an object that did not come from new.
    ProbeModule module ("synth");
    // Left uninitialised because getBounds writes all four through reference parameters. The same
    // variables are used again for the pin below.
    float x, y, w, h;
    module.getBounds (x, y, w, h);

    EXPECT_EQ (module.getName(), "synth");
    EXPECT_EQ (module.getReferenceCount(), 0);
    EXPECT_EQ (x, 0.0f);
    EXPECT_EQ (y, 0.0f);
    EXPECT_EQ (w, 100.0f);
    EXPECT_EQ (h, 32.0f);
    EXPECT_EQ (module.editorX, -1);
    EXPECT_EQ (module.editorY, -1);
    EXPECT_FALSE (module.editorOpen);
    EXPECT_FALSE (module.isSelected());
    EXPECT_TRUE (module.getMetadata().isEmpty());
    EXPECT_EQ (module.getNumPins(), 0u);
    EXPECT_EQ (module.getNumConnections (BothDirections), 0u);
    EXPECT_EQ (module.getParentGraph(), nullptr);
    EXPECT_EQ (module.getSampleRate(), 0.0);
    EXPECT_EQ (module.getMaxBlockSize(), 0);
    EXPECT_TRUE (module.isSleepingEnabled());
    EXPECT_FALSE (module.isGraph());
    EXPECT_FALSE (module.isLocked());

    // The arguments after the name are the number of lines and the hardware row. The array of line
    // pointers exists from construction on, but its entries stay null until a block size is known.
    AudioPin pin (Out, "left", 2, 3);
    pin.getBounds (x, y, w, h);
    EXPECT_EQ (w, 0.0f);
    EXPECT_EQ (h, 0.0f);
    EXPECT_TRUE (pin.isQuiet());
    EXPECT_EQ (pin.getParentModule(), nullptr);
    EXPECT_EQ (pin.getReferenceCount(), 0);
    EXPECT_EQ (pin.getNumAudioLines(), 2u);
    EXPECT_EQ (pin.getCorrespondingHardwareIO(), 3);
    EXPECT_EQ (pin.getPreparedBlockSize(), 0);
    EXPECT_EQ (pin.getAudioLines()[0], nullptr) << "buffers come with prepareToPlay";

    // With zero lines there is no pointer array at all, so code that walks the lines must go by
    // getNumAudioLines and not read entry 0.
    AudioPin noLines (In, "none", 0, -1);
    EXPECT_EQ (noLines.getAudioLines(), nullptr);
    EXPECT_EQ (noLines.getAudioLines2(), nullptr);
}

// setName reaches the module through the pin's parent pointer and calls pinChanged. The count of
// exactly one also shows that addPin does not call pinChanged.
TEST (GraphObjectTest, RenamingAPinTellsItsModule)
{
    auto module = retained (new ProbeModule());
    auto* pin = new EventPin (In, "old", -1);
    module->addPin (pin);

    pin->setName ("new");
    EXPECT_EQ (pin->getName(), "new");
    ASSERT_EQ (module->changedPins.size(), 1u);
    EXPECT_EQ (module->changedPins[0], pin);

    EventPin loose (In, "loose", -1);
    loose.setName ("renamed"); // no module to tell
    EXPECT_EQ (loose.getName(), "renamed");
}

//==============================================================================
TEST (ModulePinTablesTest, CountsEveryDirectionAndMediaCombination)
{
    // in: 1 audio, 2 events, 3 automation; out: 4 audio, 5 events, 6 automation
    TestModule module ("m", 1, 4, 2, 5, 3, 6);

    // The six tables have six different sizes, so a mix-up of direction or type gives a wrong
    // number. The wildcard rows are sums: inputs 1 + 2 + 3 = 6, outputs 4 + 5 + 6 = 15, audio in
    // both directions 1 + 4 = 5, everything 21.
    struct Case { int direction, type; unsigned expected; };
    const Case cases[] = {
        { In, Audio, 1 }, { In, Events, 2 }, { In, Automation, 3 },
        { Out, Audio, 4 }, { Out, Events, 5 }, { Out, Automation, 6 },
        { In, AllMediaTypes, 6 }, { Out, AllMediaTypes, 15 },
        { BothDirections, Audio, 5 }, { BothDirections, Events, 7 }, { BothDirections, Automation, 9 },
        { BothDirections, AllMediaTypes, 21 },
    };

    for (auto& c : cases)
        EXPECT_EQ (module.getNumPins (c.direction, c.type), c.expected) << c.direction << " / " << c.type;

    EXPECT_EQ (module.getNumPins(), 21u);
}

TEST (ModulePinTablesTest, GetPinAndIndexOfPinAgreeAndRejectOutOfRange)
{
    TestModule module ("m", 1, 4, 2, 5, 3, 6);
    TestModule other ("other", 1, 1);

    for (auto d : { In, Out })
    {
        for (auto t : { Audio, Events, Automation })
        {
            const int count = (int) module.getNumPins (d, t);
            // This is the array behind getPin, so both ways must give the same pointer for an
            // index. The array carries no length, and getNumPins has to be asked for it.
            Pin** array = module.getPins (d, t);

            for (int i = 0; i < count; ++i)
            {
                Pin* pin = module.getPin (d, t, i);
                ASSERT_NE (pin, nullptr);
                EXPECT_EQ (pin, array[i]);
                EXPECT_EQ (pin->getDirection(), d);
                EXPECT_EQ (pin->getMediaType(), t);
                EXPECT_EQ (pin->getParentModule(), &module);
                // The module's table holds the one reference. Releasing a pin without retaining it
                // first would therefore delete it while it is still in the table.
                EXPECT_EQ (pin->getReferenceCount(), 1);
                EXPECT_EQ (module.indexOfPin (pin), i);
            }

            EXPECT_EQ (module.getPin (d, t, count), nullptr) << "index equal to the count";
            EXPECT_EQ (module.getPin (d, t, -1), nullptr);
        }
    }

    // A search that finds nothing gives -1, for a foreign pin as for null, so the result must be
    // checked before it is used as an index.
    EXPECT_EQ (module.indexOfPin (other.audioIn()), -1) << "a pin of another module";
    EXPECT_EQ (module.indexOfPin (nullptr), -1);

    // The counting values have no array of their own.
    EXPECT_EQ (module.getPins (In, AllMediaTypes), nullptr);
    EXPECT_EQ (module.getPins (Out, NoMediaType), nullptr);
    EXPECT_EQ (module.getPins (BothDirections, Audio), nullptr);
}

//==============================================================================
TEST (PinKindsTest, CreatePinMakesTheDefaultPinOfEachMediaType)
{
    // A unique_ptr may own the pin because the pin starts with a count of 0 and is not attached to
    // any module. Once something retains and releases it, release would delete it and the
    // unique_ptr would delete it a second time.
    std::unique_ptr<Pin> audio (Pin::createPin (Audio, Out, "a", 3));
    ASSERT_NE (dynamic_cast<AudioPin*> (audio.get()), nullptr);
    EXPECT_EQ (audio->getDirection(), Out);
    EXPECT_EQ (audio->getName(), "a");
    EXPECT_EQ (static_cast<AudioPin*> (audio.get())->getNumAudioLines(), 3u);
    EXPECT_EQ (static_cast<AudioPin*> (audio.get())->getCorrespondingHardwareIO(), -1);

    // The last argument is the line count for audio pins. The event pin made from the same
    // argument 3 still has hardware row -1, so the number is not taken as a row.
    std::unique_ptr<Pin> events (Pin::createPin (Events, In, "e", 3));
    ASSERT_NE (dynamic_cast<EventPin*> (events.get()), nullptr);
    EXPECT_EQ (static_cast<EventPin*> (events.get())->getCorrespondingHardwareIO(), -1);

    std::unique_ptr<Pin> automation (Pin::createPin (Automation, In, "p", 3));
    auto* autoPin = dynamic_cast<AutomationPin*> (automation.get());
    ASSERT_NE (autoPin, nullptr);
    EXPECT_EQ (autoPin->graphPinExternalInputSource, AutomationPin::PluginParameter);
    EXPECT_EQ (autoPin->parameterIndex, 0u);

    for (auto* pin : { audio.get(), events.get(), automation.get() })
    {
        EXPECT_EQ (pin->getParentModule(), nullptr);
        EXPECT_EQ (pin->getReferenceCount(), 0);
    }

    // An unknown media type gives null instead of a default pin, so callers that pass on a stored
    // number have to check the result.
    for (int other : { 3, (int) AllMediaTypes, (int) NoMediaType })
        EXPECT_EQ (Pin::createPin ((MediaType) other, In, "x", 1), nullptr) << other;
}

TEST (PinKindsTest, AutomationPinConstructorsBindToAControllerFilterOrAParameter)
{
    // Four numbers after the name select the filter constructor: hardware row, MIDI channel,
    // controller type and controller number. MIDI's own controller numbers end at 127, so 128 can
    // stand for pitch bend without a clash.
    AutomationPin filter (In, "cc", 3, 5, 7, AutomationPin::pitchBendController);
    EXPECT_EQ (filter.getMediaType(), Automation);
    EXPECT_EQ (filter.getDirection(), In);
    EXPECT_EQ (filter.graphPinExternalInputSource, AutomationPin::MidiControllerFilter);
    EXPECT_EQ (filter.MIDIFilter_hardwareIO, 3);
    EXPECT_EQ (filter.MIDIFilter_midiChannel, 5);
    EXPECT_EQ (filter.MIDIFilter_controllerType, 7);
    EXPECT_EQ (filter.MIDIFilter_controllerNumber, 128);
    EXPECT_EQ (filter.parameterIndex, 0u);

    // A single unsigned number after the name selects the parameter constructor. The filter fields
    // it has no use for are set to 0 and not left undefined.
    AutomationPin parameter (Out, "cutoff", 42u);
    EXPECT_EQ (parameter.getDirection(), Out);
    EXPECT_EQ (parameter.graphPinExternalInputSource, AutomationPin::PluginParameter);
    EXPECT_EQ (parameter.parameterIndex, 42u);
    EXPECT_EQ (parameter.MIDIFilter_hardwareIO, 0);
    EXPECT_EQ (parameter.MIDIFilter_midiChannel, 0);
    EXPECT_EQ (parameter.MIDIFilter_controllerType, 0);
    EXPECT_EQ (parameter.MIDIFilter_controllerNumber, 0);

    for (auto* pin : { &filter, &parameter })
    {
        EXPECT_EQ (pin->value, 0.0f);
        EXPECT_TRUE (pin->noNewValue);
    }

    // Both fields are changed together here and clear resets both, so the checks below do not tell
    // which of the two decides about quietness.
    parameter.value = 0.7f;
    parameter.noNewValue = false;
    parameter.computeQuietness (64);
    EXPECT_FALSE (parameter.isQuiet());

    parameter.clear (64);
    parameter.computeQuietness (64);
    EXPECT_EQ (parameter.value, 0.0f);
    EXPECT_TRUE (parameter.noNewValue);
    EXPECT_TRUE (parameter.isQuiet());
}

TEST (PinKindsTest, AudioPinClearQuietnessPeakAndInjectionSumWorkOnTheFirstSamples)
{
    AudioPin pin (Out, "out", 2, -1);
    // Before prepareToPlay the line pointers are null, so the peak must come out as 0 without a
    // sample being read, although 64 samples are asked for.
    EXPECT_EQ (pin.getPeak (64), 0.0f);
    pin.prepareToPlay (44100.0, 64);
    ASSERT_EQ (pin.getPreparedBlockSize(), 64);

    float** lines = pin.getAudioLines();
    // A second set of buffers beside the audio lines, used for injected audio. It stays apart
    // until addUpAudioLines2ToAudioLines mixes it in.
    float** lines2 = pin.getAudioLines2();

    // Quiet means no sample above 0.001 in magnitude.
    lines[1][5] = -0.0009f;
    pin.computeQuietness (64);
    EXPECT_TRUE (pin.isQuiet());
    lines[1][5] = -0.0011f;
    pin.computeQuietness (64);
    EXPECT_FALSE (pin.isQuiet());
    // Five samples are the indexes 0 to 4, so the value at index 5 is just outside.
    pin.computeQuietness (5); // the loud sample lies beyond the samples looked at
    EXPECT_TRUE (pin.isQuiet());

    lines[1][5] = -0.75f;
    lines[0][40] = 0.5f;
    EXPECT_FLOAT_EQ (pin.getPeak (64), 0.75f);
    EXPECT_FLOAT_EQ (pin.getPeak (5), 0.0f);

    // clear touches the first n samples of audioLines only.
    fillLine (lines2[0], 64, 0.25f);
    // Clears indexes 0 to 31, which takes the sample at 5 and leaves the one at 40. The 0.5 left
    // there is what the mixing below adds to.
    pin.clear (32);
    EXPECT_EQ (lines[1][5], 0.0f);
    EXPECT_EQ (lines[0][40], 0.5f);
    EXPECT_EQ (lines2[0][0], 0.25f);

    // Adds to the lines instead of overwriting them: index 0 becomes 0 + 0.25 and index 40 becomes
    // 0.5 + 0.25 = 0.75, while index 50 lies past the 48 samples and stays 0.
    pin.addUpAudioLines2ToAudioLines (48, false);
    EXPECT_FLOAT_EQ (lines[0][0], 0.25f);
    EXPECT_FLOAT_EQ (lines[0][40], 0.75f);
    EXPECT_FLOAT_EQ (lines[0][50], 0.0f) << "beyond the n samples";
    EXPECT_EQ (lines2[0][0], 0.25f) << "kept without clear";

    // The injected samples were kept by the previous call, so they are added once more and index 0
    // reaches 0.5. With the flag set they are silenced afterwards, index 47 being the last one.
    pin.addUpAudioLines2ToAudioLines (48, true);
    EXPECT_FLOAT_EQ (lines[0][0], 0.5f);
    EXPECT_EQ (lines2[0][0], 0.0f);
    EXPECT_EQ (lines2[0][47], 0.0f);
    EXPECT_EQ (lines2[0][48], 0.25f) << "only the n samples are silenced";
}

TEST (PinKindsTest, EventPinClearKeepsStorageAndQuietnessFollowsTheList)
{
    EventPin pin (In, "midi", -1);
    // A reference to the pin's own list, not a copy, so the adds below reach the pin, and the
    // emptying done by clear is visible here.
    auto& list = pin.getEventList();
    EXPECT_EQ (list.getCapacity(), EventList::initialCapacity);

    pin.computeQuietness (64);
    EXPECT_TRUE (pin.isQuiet());

    for (int i = 0; i < 150; ++i)
        list.addEvent (noteOn (60, i), EventList::BySamplePosition);

    // Read after the 150 adds, so the check holds whether or not they made the storage grow.
    // Keeping the storage means that refilling the list up to this size needs no new memory.
    const auto capacity = list.getCapacity();
    pin.computeQuietness (64);
    EXPECT_FALSE (pin.isQuiet());

    pin.clear (64);
    EXPECT_EQ (list.getNumEvents(), 0u);
    EXPECT_EQ (list.getCapacity(), capacity);
    pin.computeQuietness (64);
    EXPECT_TRUE (pin.isQuiet());
}

//==============================================================================
TEST (AudioPinBuffersTest, SameBlockSizeKeepsBuffersButPreparesConnectionsWithTheNewRate)
{
    auto graph = retained (new Graph());
    // The graph is prepared before the modules are added. They take over its rate and block size,
    // which gives their pins buffers of 512 samples to fill below.
    graph->prepareToPlay (44100.0, 512, false);
    graph->setShouldConnectionsEnvFollow (true);

    auto* source = new TestModule ("source", 0, 1);
    auto* destination = new TestModule ("destination", 1, 0);
    graph->addModule (source);
    graph->addModule (destination);
    Connection* connection = source->audioOut()->connectTo (*destination->audioIn(), true);
    ASSERT_NE (connection, nullptr);

    AudioPin& pin = *source->audioOut();

    // A loud block puts the connection's level at the source's peak.
    for (int block = 0; block < 2; ++block)
    {
        // The lines are fetched and filled again for each block, because a connection may hand
        // buffers over to the destination pin instead of copying them.
        for (unsigned l = 0; l < pin.getNumAudioLines(); ++l)
            fillLine (pin.getAudioLines()[l], 512, 0.5f);

        connection->process (100);
    }

    ASSERT_FLOAT_EQ (connection->getRawEnv(), 0.5f);

    // A single marked sample shows that the contents survive and not just the addresses. The
    // pointers are taken after the last process call, since an earlier block could still have
    // exchanged them.
    pin.getAudioLines()[0][7] = 0.125f;
    float* line0 = pin.getAudioLines()[0];
    float* line1 = pin.getAudioLines()[1];
    float* injected0 = pin.getAudioLines2()[0];

    // Only the rate changes. The pin can keep its buffers, but it must not return early on the
    // equal block size: its connections need the new rate for their level decay.
    pin.prepareToPlay (1000.0, 512);

    EXPECT_EQ (pin.getAudioLines()[0], line0);
    EXPECT_EQ (pin.getAudioLines()[1], line1);
    EXPECT_EQ (pin.getAudioLines2()[0], injected0);
    EXPECT_EQ (pin.getAudioLines()[0][7], 0.125f) << "samples survive an unchanged block size";

    // A silent block lets the level decay by one unit per second, at the connection's new rate:
    // 100 samples at 1000 Hz take 0.1 off (at 44100 Hz they would take off only 0.0023).
    pin.clear (512);
    connection->process (100);
    EXPECT_NEAR (connection->getRawEnv(), 0.4f, 1.0e-5f);
}

TEST (AudioPinBuffersTest, NewBlockSizeGivesFreshSilentBuffers)
{
    AudioPin pin (In, "in", 2, -1);
    pin.prepareToPlay (44100.0, 64);
    // One line of each buffer set is made loud, so old samples carried into the new buffers would
    // show up.
    fillLine (pin.getAudioLines()[0], 64, 1.0f);
    fillLine (pin.getAudioLines2()[1], 64, 1.0f);

    pin.prepareToPlay (44100.0, 128);

    EXPECT_EQ (pin.getPreparedBlockSize(), 128);

    for (unsigned l = 0; l < 2; ++l)
    {
        // ASSERT ends the test at the first wrong sample, where EXPECT could print hundreds of
        // failures from these loops.
        for (int s = 0; s < 128; ++s)
        {
            ASSERT_EQ (pin.getAudioLines()[l][s], 0.0f);
            ASSERT_EQ (pin.getAudioLines2()[l][s], 0.0f);
        }
    }
}

TEST (AudioPinBuffersTest, GrowingLinesKeepsTheOldSamplesAndAddsSilentLines)
{
    auto module = retained (new ProbeModule());
    // The module has to be prepared before the pin is added. addPin then prepares the pin with 64
    // samples, and the new lines made later get buffers at once instead of null entries.
    module->prepareToPlay (44100.0, 64, false);
    auto* pin = new AudioPin (Out, "out", 2, -1);
    module->addPin (pin);
    ASSERT_EQ (pin->getPreparedBlockSize(), 64);

    fillLine (pin->getAudioLines()[0], 64, 0.25f);
    fillLine (pin->getAudioLines()[1], 64, -0.5f);
    fillLine (pin->getAudioLines2()[1], 64, 0.75f);
    float* oldLine0 = pin->getAudioLines()[0];
    float* oldLine1 = pin->getAudioLines()[1];
    float* oldInjected1 = pin->getAudioLines2()[1];

    ASSERT_TRUE (pin->setNumAudioLines (4));
    ASSERT_EQ (pin->getNumAudioLines(), 4u);

    // The pointer array is fetched anew after the edit, because changing the number of lines may
    // replace the array. What must stay is the buffer behind each old entry.
    EXPECT_EQ (pin->getAudioLines()[0], oldLine0);
    EXPECT_EQ (pin->getAudioLines()[1], oldLine1);
    EXPECT_EQ (pin->getAudioLines2()[1], oldInjected1);
    EXPECT_EQ (pin->getAudioLines()[0][63], 0.25f);
    EXPECT_EQ (pin->getAudioLines()[1][0], -0.5f);
    EXPECT_EQ (pin->getAudioLines2()[1][10], 0.75f);

    for (unsigned l = 2; l < 4; ++l)
    {
        ASSERT_NE (pin->getAudioLines()[l], nullptr);
        ASSERT_NE (pin->getAudioLines2()[l], nullptr);

        for (int s = 0; s < 64; ++s)
        {
            ASSERT_EQ (pin->getAudioLines()[l][s], 0.0f);
            ASSERT_EQ (pin->getAudioLines2()[l][s], 0.0f);
        }
    }

    // The module's count of mono output lines follows the pin's new size without any further call
    // to the module.
    EXPECT_EQ (module->getNumOutputMonoLines(), 4u);
}

TEST (AudioPinBuffersTest, ShrinkingLinesKeepsTheBuffersThatStay)
{
    auto module = retained (new ProbeModule());
    module->prepareToPlay (44100.0, 64, false);
    auto* pin = new AudioPin (Out, "out", 3, -1);
    module->addPin (pin);
    ASSERT_EQ (pin->getPreparedBlockSize(), 64);

    fillLine (pin->getAudioLines()[0], 64, 0.25f);
    fillLine (pin->getAudioLines2()[0], 64, 0.5f);
    float* line0 = pin->getAudioLines()[0];
    float* injected0 = pin->getAudioLines2()[0];

    // Going from 3 lines to 1 keeps the first line of both buffer sets. The module then has a
    // single mono line, so index 1 is already out of range.
    ASSERT_TRUE (pin->setNumAudioLines (1));
    EXPECT_EQ (pin->getNumAudioLines(), 1u);
    EXPECT_EQ (pin->getAudioLines()[0], line0);
    EXPECT_EQ (pin->getAudioLines2()[0], injected0);
    EXPECT_EQ (pin->getAudioLines()[0][20], 0.25f);
    EXPECT_EQ (pin->getAudioLines2()[0][20], 0.5f);
    EXPECT_EQ (module->getNumOutputMonoLines(), 1u);
    EXPECT_EQ (module->getOutputMonoLine (1), nullptr);

    // The rendering helpers still work on what is left.
    pin->computeQuietness (64);
    EXPECT_FALSE (pin->isQuiet());

    // Zero lines is a legal size: both pointer arrays become null, as for a pin created without
    // lines, and getPeak must cope with that.
    ASSERT_TRUE (pin->setNumAudioLines (0));
    EXPECT_EQ (pin->getNumAudioLines(), 0u);
    EXPECT_EQ (pin->getAudioLines(), nullptr);
    EXPECT_EQ (pin->getAudioLines2(), nullptr);
    EXPECT_EQ (pin->getPeak (64), 0.0f);
}

// The renderer reads pin arrays and line arrays under the graph's lock, so edits must
// exchange them only while holding it.
TEST (AudioPinBuffersTest, PinAndLineEditsWaitForTheParentGraphLock)
{
    auto graph = retained (new Graph());
    graph->prepareToPlay (44100.0, 64, false);
    auto* module = new ProbeModule();
    graph->addModule (module);
    auto* pin = new AudioPin (Out, "out", 2, -1);
    module->addPin (pin);

    // Both flags are shared between the two threads and so have to be atomic. The first says that
    // the editor runs, the second that both edits have returned.
    std::atomic<bool> started { false }, finished { false };

    graph->lock(); // as the audio thread does for a whole block

    // The first edit has to wait for the lock, so the second is not reached either until the graph
    // is unlocked. Each edit takes the lock for itself.
    std::thread editor ([&]
    {
        started = true;
        pin->setNumAudioLines (4);
        module->addPin (new EventPin (In, "events", -1));
        finished = true;
    });

    while (! started)
        std::this_thread::yield();

    // The started flag is set before the first edit and does not show that the editor has reached
    // the lock. The pause gives an edit that ignores the lock time to finish and be noticed.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (finished.load());
    // Reading the pin tables from this thread is allowed here because it holds the lock, and the
    // editor may not exchange them meanwhile.
    EXPECT_EQ (pin->getNumAudioLines(), 2u);
    EXPECT_EQ (module->getNumPins (In, Events), 0u);

    // The unlock has to come before the join. In the other order this thread would wait for the
    // editor while the editor waits for the lock.
    graph->unlock();
    editor.join();

    EXPECT_TRUE (finished.load());
    EXPECT_EQ (pin->getNumAudioLines(), 4u);
    EXPECT_EQ (module->getNumPins (In, Events), 1u);
}

//==============================================================================
TEST (ModulePinEditsTest, AddPinNotifiesPinAddedBeforeThePinIsAttached)
{
    auto top = retained (new Graph());
    top->prepareToPlay (44100.0, 256, false);
    PinNotificationInspector inspector;
    // The listener sits on the outer graph and also hears of changes in nested graphs. The graph
    // argument tells where a change took place.
    top->addListener (&inspector);

    auto* sub = new Graph();
    top->addModule (sub);
    auto* module = new ProbeModule();
    sub->addModule (module);

    auto* pin = new AudioPin (In, "in", 2, -1);
    ASSERT_TRUE (module->addPin (pin));

    ASSERT_EQ (inspector.seen.size(), 1u);
    const auto& seen = inspector.seen[0];
    EXPECT_EQ (seen.graph, sub) << "told by the graph the module lies in";
    EXPECT_EQ (seen.reason, GraphListener::PinAdded);
    EXPECT_EQ (seen.module, module);
    EXPECT_EQ (seen.pin, pin);
    // The listener sees the pin before the module takes it: no parent, no index, count 0. A
    // listener that retained and released the pin at this point would delete it before it is
    // attached.
    EXPECT_EQ (seen.pinParentAtThatTime, nullptr);
    EXPECT_EQ (seen.indexAtThatTime, -1);
    EXPECT_EQ (seen.referenceCountAtThatTime, 0);
    EXPECT_EQ (seen.preparedBlockSizeAtThatTime, 0);

    // Afterwards it is attached, retained and prepared with the module's values.
    EXPECT_EQ (pin->getParentModule(), module);
    EXPECT_EQ (module->indexOfPin (pin), 0);
    EXPECT_EQ (pin->getReferenceCount(), 1);
    // The value has come all the way down: the top graph was prepared with 256, passed it to the
    // nested graph and that to the module, and addPin used it for the pin.
    EXPECT_EQ (pin->getPreparedBlockSize(), 256);

    // A graph's own pin is announced by the graph itself.
    auto* subPin = new EventPin (Out, "sub out", -1);
    // When a graph gets a pin of its own, it is both the sender and the module in the
    // notification. Its parent graph is not named as the sender.
    sub->addPin (subPin);
    auto* topPin = new EventPin (Out, "top out", -1);
    top->addPin (topPin);

    ASSERT_EQ (inspector.seen.size(), 3u);
    EXPECT_EQ (inspector.seen[1].graph, sub);
    EXPECT_EQ (inspector.seen[1].module, sub);
    EXPECT_EQ (inspector.seen[2].graph, top.get());
    EXPECT_EQ (inspector.seen[2].module, top.get());

    // A module in no graph has nobody to tell, and still takes the pin.
    auto loose = retained (new ProbeModule());
    auto* loosePin = new EventPin (In, "loose", -1);
    EXPECT_TRUE (loose->addPin (loosePin));
    EXPECT_EQ (loosePin->getParentModule(), loose.get());
    EXPECT_EQ (inspector.seen.size(), 3u);

    // The inspector is a local declared after the graph and is destroyed before it. Without this
    // call the graph would keep a pointer to a dead listener during its own destruction.
    top->removeListener (&inspector);
}

TEST (ModulePinEditsTest, PinsArePreparedWhenAddedToAPreparedModuleAndWhenTheModuleChanges)
{
    auto module = retained (new ProbeModule());
    auto* first = new CountingAudioPin (In, "first", 1, -1);
    module->addPin (first);
    EXPECT_TRUE (first->calls.empty()) << "an unprepared module does not prepare its pins";

    // The existing pin is still told, which is its first recorded call, but a pin added in this
    // state is not prepared. Both the rate and the block size must be set for that.
    module->prepareToPlay (44100.0, 0, false); // a rate without a block size is not prepared
    auto* second = new CountingAudioPin (In, "second", 1, -1);
    module->addPin (second);
    EXPECT_TRUE (second->calls.empty());

    module->prepareToPlay (44100.0, 256, false);
    // Two calls by now: one with block size 0 and one with 256. The second pin was added between
    // them and has seen only the later one.
    ASSERT_EQ (first->calls.size(), 2u);
    EXPECT_EQ (first->calls.back(), std::make_pair (44100.0, 256));
    EXPECT_EQ (first->getPreparedBlockSize(), 256);

    module->prepareToPlay (44100.0, 256, false); // unchanged: nothing
    EXPECT_EQ (first->calls.size(), 2u);

    module->prepareToPlay (44100.0, 256, true); // forced
    EXPECT_EQ (first->calls.size(), 3u);

    module->prepareToPlay (48000.0, 256, false); // the rate alone changed
    EXPECT_EQ (first->calls.size(), 4u);
    EXPECT_EQ (first->calls.back(), std::make_pair (48000.0, 256));
    // The calls were the one with 256, the forced one and the change to 48000. The first pin has
    // one more because it was there for the call with block size 0.
    EXPECT_EQ (second->calls.size(), 3u);

    auto* late = new CountingAudioPin (Out, "late", 2, -1);
    module->addPin (late);
    ASSERT_EQ (late->calls.size(), 1u);
    EXPECT_EQ (late->calls[0], std::make_pair (48000.0, 256));
    EXPECT_EQ (late->getPreparedBlockSize(), 256);
    EXPECT_NE (late->getAudioLines()[1], nullptr);
}

TEST (ModulePinEditsTest, RemovePinNotifiesOnlyWhenAskedDropsConnectionsAndReleases)
{
    auto graph = retained (new Graph());
    graph->prepareToPlay (44100.0, 64, false);
    PinNotificationInspector inspector;
    graph->addListener (&inspector);

    auto* feeder = new TestModule ("feeder", 0, 1);
    auto* module = new TestModule ("module", 1, 4);
    auto* sink = new TestModule ("sink", 2, 0);
    graph->addModule (feeder);
    graph->addModule (module);
    graph->addModule (sink);

    ASSERT_NE (feeder->audioOut()->connectTo (*module->audioIn(), true), nullptr);
    ASSERT_NE (module->audioOut (1)->connectTo (*sink->audioIn (0), true), nullptr);
    ASSERT_NE (module->audioOut (1)->connectTo (*sink->audioIn (1), true), nullptr);

    // The pins are looked up before the removal, because afterwards the same places belong to
    // other pins.
    AudioPin* middle = module->audioOut (1);
    AudioPin* third = module->audioOut (2);
    AudioPin* last = module->audioOut (3);
    // Otherwise the module's release would delete the pin, and the checks on its count and
    // connections would read freed memory.
    middle->retain(); // keep it alive to look at it afterwards

    // Removing the pin also takes its two connections apart at the far ends, in the sink's pins
    // and in the sink's own count, so that nothing keeps pointing at it.
    ASSERT_TRUE (module->removePin (middle, false));
    EXPECT_TRUE (inspector.seen.empty());
    EXPECT_EQ (middle->getReferenceCount(), 1) << "the module's reference was released";
    EXPECT_EQ (middle->getNumConnections (BothDirections), 0u);
    EXPECT_EQ (sink->audioIn (0)->getNumConnections (In), 0u);
    EXPECT_EQ (sink->audioIn (1)->getNumConnections (In), 0u);
    EXPECT_EQ (module->getNumConnections (Out), 0u);
    EXPECT_EQ (sink->getNumConnections (In), 0u);

    // The later pins move down one place, keeping their order.
    EXPECT_EQ (module->getNumPins (Out, Audio), 3u);
    EXPECT_EQ (module->getPin (Out, Audio, 1), third);
    EXPECT_EQ (module->getPin (Out, Audio, 2), last);
    EXPECT_EQ (module->indexOfPin (last), 2);
    EXPECT_EQ (module->indexOfPin (middle), -1);

    // A pin that is not in the module's tables gives false and changes nothing. Listeners hear
    // nothing either, although notify is set.
    EXPECT_FALSE (module->removePin (middle, true)) << "no longer the module's";
    EXPECT_FALSE (module->removePin (sink->audioIn (0), true)) << "another module's pin";
    EXPECT_TRUE (inspector.seen.empty());
    middle->release();

    // With notify, listeners hear of it while the pin is still attached and connected.
    AudioPin* input = module->audioIn();
    // The module holds the last reference, so the pin is deleted inside this call. After it the
    // variable serves only for comparing addresses.
    ASSERT_TRUE (module->removePin (input, true));
    ASSERT_EQ (inspector.seen.size(), 1u);
    EXPECT_EQ (inspector.seen[0].reason, GraphListener::PinRemoved);
    EXPECT_EQ (inspector.seen[0].graph, graph.get());
    EXPECT_EQ (inspector.seen[0].module, module);
    EXPECT_EQ (inspector.seen[0].pin, input);
    EXPECT_EQ (inspector.seen[0].indexAtThatTime, 0);
    EXPECT_EQ (inspector.seen[0].connectionsAtThatTime, 1u);
    EXPECT_EQ (feeder->audioOut()->getNumConnections (Out), 0u);
    EXPECT_EQ (feeder->getNumConnections (Out), 0u);
    EXPECT_EQ (module->getNumPins (In, Audio), 0u);

    graph->removeListener (&inspector);
}

TEST (ModulePinEditsTest, MovePinKeepsTheOtherPinsInOrderAndStopsAtTheLastPlace)
{
    // Entry i of order is the original index of the pin expected at place i. Moving 0 to 2 gives
    // 1, 2, 0, 3: the pin is taken out and ends up exactly at place 2. A target of 99 ends at the
    // last place and -5 at the first.
    struct Case { int from, to; std::vector<int> order; };
    const Case cases[] = {
        { 3, 0, { 3, 0, 1, 2 } },
        { 0, 2, { 1, 2, 0, 3 } },
        { 1, 1, { 0, 1, 2, 3 } },
        { 1, 99, { 0, 2, 3, 1 } },
        { 2, -5, { 2, 0, 1, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.from) + " to " + std::to_string (c.to));
        // A new graph and module for each case, so a move does not start from the order that the
        // previous case left behind.
        auto graph = retained (new Graph());
        auto* module = new TestModule ("module", 0, 4);
        graph->addModule (module);
        // Remembers the pins themselves, since looking them up by place after the move would give
        // the new order.
        const std::vector<Pin*> pinsBefore { module->audioOut (0), module->audioOut (1), module->audioOut (2), module->audioOut (3) };

        module->movePin (pinsBefore[(size_t) c.from], c.to);

        for (size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ (module->getPin (Out, Audio, (int) i), pinsBefore[(size_t) c.order[i]]) << "place " << i;
    }

    // Another module's pin is not moved, nor anything else.
    auto graph = retained (new Graph());
    auto* module = new TestModule ("module", 0, 2);
    auto* other = new TestModule ("other", 0, 2);
    graph->addModule (module);
    graph->addModule (other);
    Pin* first = module->audioOut (0);
    // The module looks for the pin among its own and does nothing when it is not there, so neither
    // the foreign module nor its own first place changes.
    module->movePin (other->audioOut (1), 0);
    EXPECT_EQ (module->getPin (Out, Audio, 0), first);
    EXPECT_EQ (other->getPin (Out, Audio, 1), other->audioOut (1));
}

TEST (ModulePinEditsTest, RemoveAllPinsGoesInputsThenOutputsAudioEventsAutomation)
{
    auto graph = retained (new Graph());
    PinNotificationInspector inspector;
    graph->addListener (&inspector);
    auto* module = new ProbeModule();
    graph->addModule (module);

    // Added in a scrambled order.
    module->addPin (new AutomationPin (Out, "out automation 0", 0u));
    module->addPin (new EventPin (In, "in events 0", -1));
    module->addPin (new AudioPin (Out, "out audio 0", 1, -1));
    module->addPin (new AudioPin (In, "in audio 0", 1, -1));
    module->addPin (new AutomationPin (In, "in automation 0", 0u));
    module->addPin (new EventPin (Out, "out events 0", -1));
    module->addPin (new AudioPin (In, "in audio 1", 1, -1));
    module->addPin (new AutomationPin (Out, "out automation 1", 1u));
    module->addPin (new EventPin (In, "in events 1", -1));
    // Drops the nine notifications from adding, so that what is counted below comes from the
    // removal alone.
    inspector.seen.clear();

    // Each pin goes through the virtual removePin, which is why the override above sees the names
    // and flags, and why every pin gives its own notification.
    module->removeAllPins (true);

    const std::vector<std::string> expected {
        "in audio 0", "in audio 1", "in events 0", "in events 1", "in automation 0",
        "out audio 0", "out events 0", "out automation 0", "out automation 1"
    };

    EXPECT_EQ (module->removedPinNames, expected);
    EXPECT_EQ (module->getNumPins(), 0u);

    for (bool flag : module->removeNotifyFlags)
        EXPECT_TRUE (flag);

    EXPECT_EQ (inspector.seen.size(), expected.size());

    module->addPin (new EventPin (In, "again", -1));
    inspector.seen.clear();
    module->removeAllPins (false);
    EXPECT_FALSE (module->removeNotifyFlags.back());
    EXPECT_TRUE (inspector.seen.empty());

    graph->removeListener (&inspector);
}

TEST (ModulePinEditsTest, DestroyingAModuleRemovesItsConnectionsAndReleasesItsPins)
{
    auto feeder = retained (new TestModule ("feeder", 0, 1, 0, 1));
    auto* victim = new TestModule ("victim", 1, 1, 1, 1);
    auto sink = retained (new TestModule ("sink", 1, 0, 1, 0));

    // No graph prepares these modules, so each one is prepared by hand. The casts give the list
    // one common element type, which the different pointer types would not.
    for (Module* m : { (Module*) feeder.get(), (Module*) victim, (Module*) sink.get() })
        m->prepareToPlay (44100.0, 64, false);

    // Modules in no graph, joined without the rule check.
    ASSERT_NE (feeder->audioOut()->connectToNoCheck (*victim->audioIn(), 0), nullptr);
    ASSERT_NE (feeder->eventOut()->connectToNoCheck (*victim->eventIn(), 0), nullptr);
    ASSERT_NE (victim->audioOut()->connectToNoCheck (*sink->audioIn(), 0), nullptr);
    ASSERT_NE (victim->eventOut()->connectToNoCheck (*sink->eventIn(), 0), nullptr);
    ASSERT_EQ (feeder->getNumConnections (Out), 2u);
    ASSERT_EQ (sink->getNumConnections (In), 2u);

    AudioPin* keptPin = victim->audioOut();
    // The second reference beside the module's. It keeps this pin readable after its module has
    // been destroyed.
    keptPin->retain();
    ASSERT_EQ (keptPin->getReferenceCount(), 2);

    // The count goes from 0 to 1 and back to 0, which deletes the module. From here on only the
    // kept pin and the two neighbours may be looked at.
    victim->retain();
    victim->release();

    EXPECT_EQ (keptPin->getReferenceCount(), 1) << "the module's reference was released";
    EXPECT_EQ (keptPin->getNumConnections (BothDirections), 0u);
    EXPECT_EQ (feeder->getNumConnections (Out), 0u);
    EXPECT_EQ (feeder->audioOut()->getNumConnections (Out), 0u);
    EXPECT_EQ (feeder->eventOut()->getNumConnections (Out), 0u);
    EXPECT_EQ (sink->getNumConnections (In), 0u);
    EXPECT_EQ (sink->audioIn()->getNumConnections (In), 0u);
    EXPECT_EQ (sink->eventIn()->getNumConnections (In), 0u);
    keptPin->release();
}

TEST (ModulePinEditsTest, OutputMonoLinesAndQuietnessCoverOnlyTheOutputAudioPins)
{
    auto module = retained (new ProbeModule());
    module->prepareToPlay (44100.0, 64, false);
    module->addPin (new AudioPin (In, "in", 2, -1));
    module->addPin (new AudioPin (Out, "stereo", 2, -1));
    module->addPin (new EventPin (Out, "events", -1));
    module->addPin (new AudioPin (Out, "mono", 1, -1));

    AudioPin* stereo = module->audioPin (Out, 0);
    AudioPin* mono = module->audioPin (Out, 1);
    ASSERT_EQ (mono->getPreparedBlockSize(), 64);

    // Mono lines are numbered through the output audio pins in order: the stereo pin gives 0 and
    // 1, the mono pin 2. The input pin and the event pin between them take no number.
    EXPECT_EQ (module->getNumOutputMonoLines(), 3u);
    EXPECT_EQ (module->getOutputMonoLine (0), stereo->getAudioLines()[0]);
    EXPECT_EQ (module->getOutputMonoLine (1), stereo->getAudioLines()[1]);
    EXPECT_EQ (module->getOutputMonoLine (2), mono->getAudioLines()[0]);
    EXPECT_EQ (module->getOutputMonoLine (3), nullptr);

    fillLine (module->audioPin (In)->getAudioLines()[0], 64, 1.0f); // inputs do not count
    EXPECT_TRUE (module->areAudioPinsQuiet (0.001f, 64));

    // Index 10 is the eleventh sample, so a range of 10 misses it and a range of 11 finds it. The
    // value and the threshold 0.05 come from the same float literal, which makes the equality case
    // exact.
    mono->getAudioLines()[0][10] = -0.05f;

    struct Case { float threshold; int numSamples; bool quiet; };
    const Case cases[] = {
        { 0.1f, 64, true },
        { 0.01f, 64, false },  // the magnitude counts, not the sign
        { 0.01f, 10, true },   // the sample lies beyond the first n
        { 0.01f, 11, false },
        { 0.05f, 64, true },   // equal to the threshold does not exceed it
    };

    for (auto& c : cases)
        EXPECT_EQ (module->areAudioPinsQuiet (c.threshold, c.numSamples), c.quiet) << c.threshold << " / " << c.numSamples;
}

TEST (ModulePinEditsTest, MovingAnEventPinToAnotherRowFirstSendsNoteOffsThroughItsConnections)
{
    auto graph = retained (new Graph());
    graph->prepareToPlay (44100.0, 512, false);
    auto* player = new TestModule ("player", 0, 0, 0, 1);
    auto* synth = new TestModule ("synth", 0, 0, 1, 0);
    graph->addModule (player);
    graph->addModule (synth);
    Connection* connection = player->eventOut()->connectTo (*synth->eventIn(), true);
    ASSERT_NE (connection, nullptr);

    EventPin& out = *player->eventOut();
    EventList& received = synth->eventIn()->getEventList();

    out.getEventList().addEvent (noteOn (60, 10, 3), EventList::BySamplePosition);
    // The note has to pass through the connection first. The connection can then end it later,
    // with the pitch and channel it carried.
    connection->process (512);
    ASSERT_EQ (received.getNumEvents(), 1u);
    // Both lists are emptied, so an event that turns up in the destination afterwards can only
    // come from the change of row.
    out.clear (512);
    received.clear();

    out.setCorrespondingHardwareIO (-1); // the row it already has: nothing happens
    EXPECT_EQ (received.getNumEvents(), 0u);

    // The note-off reaches the destination's list within this call, without another process of the
    // connection. A synth fed by this pin is therefore not left with a hanging note.
    out.setCorrespondingHardwareIO (2);
    EXPECT_EQ (out.getCorrespondingHardwareIO(), 2);
    ASSERT_EQ (received.getNumEvents(), 1u);
    EXPECT_TRUE (received.getEvent (0).isNoteOff());
    EXPECT_EQ (received.getEvent (0).pitch, 60);
    EXPECT_EQ (received.getEvent (0).channel, 3);

    // The note was ended once; a second move has nothing left to end.
    received.clear();
    out.setCorrespondingHardwareIO (5);
    EXPECT_EQ (received.getNumEvents(), 0u);
    EXPECT_EQ (out.getCorrespondingHardwareIO(), 5);
}

//==============================================================================
TEST (ModuleSleepTest, SleepsOnlyOnceMoreThanTwoSecondsPassedAt44100)
{
    auto module = retained (new ProbeModule());
    module->prepareToPlay (44100.0, 512, false);

    // The blocks are longer than the prepared 512 samples. That does no harm here, since a module
    // without pins has no buffers to run past.
    module->superProcess (44100);
    module->superProcess (44100);
    EXPECT_EQ (module->getSamplesSinceAwake(), 88200);
    EXPECT_FALSE (module->isSleeping()) << "exactly 2 x 44100 samples: still awake";
    EXPECT_EQ (module->processCalls, 2);

    // The limit must be exceeded and not just reached: 88200 is still awake, 88201 is asleep.
    module->superProcess (1);
    EXPECT_EQ (module->getSamplesSinceAwake(), 88201);
    EXPECT_TRUE (module->isSleeping());

    module->awake (512, false);
    EXPECT_EQ (module->getSamplesSinceAwake(), 0);
    EXPECT_FALSE (module->isSleeping());
}

TEST (ModuleSleepTest, EnableSleepingIsCounted)
{
    auto module = retained (new ProbeModule());
    module->prepareToPlay (44100.0, 512, false);
    module->setSamplesSinceAwake (100000);
    ASSERT_TRUE (module->isSleeping());

    // The calls are added up: two refusals and one permission leave one refusal open, so the
    // module stays awake however long it has been silent. The next permission settles it, and the
    // counter that was already at 100000 takes effect at once.
    module->enableSleeping (false);
    module->enableSleeping (false);
    module->enableSleeping (true);
    EXPECT_FALSE (module->isSleepingEnabled()) << "two refusals need two permissions";
    EXPECT_FALSE (module->isSleeping());

    module->enableSleeping (true);
    EXPECT_TRUE (module->isSleepingEnabled());
    EXPECT_TRUE (module->isSleeping());

    // An extra permission absorbs one later refusal.
    module->enableSleeping (true);
    module->enableSleeping (false);
    EXPECT_TRUE (module->isSleepingEnabled());
    EXPECT_FALSE (module->isLocked()) << "the module lock is left again";
}

TEST (ModuleSleepTest, AwakeClearsTheInputsOnlyOfASleepingModule)
{
    auto module = retained (new ProbeModule());
    module->prepareToPlay (44100.0, 64, false);
    module->addPin (new AudioPin (In, "in", 1, -1));
    module->addPin (new EventPin (In, "events", -1));
    module->addPin (new AudioPin (Out, "out", 1, -1));

    ASSERT_EQ (module->audioPin (In)->getPreparedBlockSize(), 64);
    // Raw pointers into the buffers, taken after the pins were prepared. They stay valid because
    // nothing below changes the block size or the number of lines.
    float* in = module->audioPin (In)->getAudioLines()[0];
    float* out = module->audioPin (Out)->getAudioLines()[0];
    EventList& events = module->eventPin (In)->getEventList();

    auto fillInputs = [&]
    {
        fillLine (in, 64, 0.5f);
        // Emptied first, so the list holds exactly one event however often the helper runs.
        events.clear();
        events.addEvent (noteOn (60, 0), EventList::BySamplePosition);
    };

    fillInputs();
    fillLine (out, 64, 0.5f);

    module->awake (64, true); // awake already: inputs stay
    EXPECT_EQ (in[0], 0.5f);
    EXPECT_EQ (events.getNumEvents(), 1u);

    module->setSamplesSinceAwake (100000);
    // This call resets the counter even without clearing, so the module counts as awake again and
    // has to be put back to sleep before the next case.
    module->awake (64, false); // asleep, but not asked to clear
    EXPECT_EQ (module->getSamplesSinceAwake(), 0);
    EXPECT_EQ (in[0], 0.5f);
    EXPECT_EQ (events.getNumEvents(), 1u);

    module->setSamplesSinceAwake (100000);
    module->awake (64, true);
    EXPECT_EQ (module->getSamplesSinceAwake(), 0);
    EXPECT_EQ (in[0], 0.0f);
    EXPECT_EQ (in[63], 0.0f);
    EXPECT_EQ (events.getNumEvents(), 0u);
    EXPECT_EQ (out[0], 0.5f) << "outputs are not touched";
}

TEST (ModuleSleepTest, NotifyInjectionStartsATwoSecondCountdown)
{
    auto module = retained (new ProbeModule());

    module->prepareToPlay (44100.0, 512, false);
    module->notifyInjection();
    EXPECT_EQ (module->getInjectionCountdown(), 88200);

    // Twice this rate is 44100.6, and the fraction is dropped when the value becomes a whole
    // number of samples, which gives 44100.
    module->prepareToPlay (22050.3, 512, false);
    module->notifyInjection();
    EXPECT_EQ (module->getInjectionCountdown(), 44100) << "2 x rate, truncated, not rounded";
}

TEST (ModuleSleepTest, SuperProcessSkipsASleepingModuleButKeepsCounting)
{
    auto module = retained (new ProbeModule());
    module->prepareToPlay (44100.0, 512, false);
    module->setSamplesSinceAwake (100000);
    module->setInjectionCountdown (-1);

    // The sleeping branch adds the block to the silence counter, 100000 + 512, but does not call
    // process. A countdown below 0 is not lowered further, so it cannot run towards the lower end
    // of int.
    module->superProcess (512);
    EXPECT_EQ (module->processCalls, 0);
    EXPECT_EQ (module->getSamplesSinceAwake(), 100512);
    EXPECT_EQ (module->getInjectionCountdown(), -1) << "a negative countdown stays";

    module->awake (512, false);
    module->superProcess (512);
    EXPECT_EQ (module->processCalls, 1);
    EXPECT_EQ (module->getSamplesSinceAwake(), 512);

    // A module that may not sleep is processed however long it has been silent.
    module->enableSleeping (false);
    module->setSamplesSinceAwake (100000);
    module->superProcess (512);
    EXPECT_EQ (module->processCalls, 2);
    // Settles the refusal above, so that refusals and permissions are balanced when the module
    // goes.
    module->enableSleeping (true);
}

TEST (ModuleSleepTest, ASleepingModuleRunsItsOutputConnectionsWhileTheInjectionCountdownIsNotNegative)
{
    auto graph = retained (new Graph());
    graph->prepareToPlay (44100.0, 64, false);
    auto* player = new ProbeModule ("frozen");
    graph->addModule (player);
    player->addPin (new AudioPin (Out, "out", 1, -1));
    auto* next = new TestModule ("next", 1, 0, 0, 0, 0, 0, 1);
    graph->addModule (next);
    Connection* connection = player->audioPin (Out)->connectTo (*next->audioIn(), true);
    ASSERT_NE (connection, nullptr);

    // Copy (rather than hand over) the buffers, and let one silent block settle the gain
    // ramp, so that what arrives can be read sample by sample.
    graph->enablePinPointersSwap (false);
    connection->process (64);

    AudioPin& out = *player->audioPin (Out);
    ASSERT_EQ (out.getPreparedBlockSize(), 64);

    // Fills the second buffer set first and raises the flag afterwards, so whoever sees the flag
    // finds the samples in place.
    auto inject = [&] (float level)
    {
        fillLine (out.getAudioLines2()[0], 64, level);
        out.hasInjectedAudio = true;
    };

    player->setSamplesSinceAwake (100000);
    ASSERT_TRUE (player->isSleeping());

    // Countdown below 0: nothing at all runs, not even the output connections.
    player->setInjectionCountdown (-1);
    // The 0.9 marks the output: if it is still there after the block, the output was neither
    // cleared nor mixed with the injection.
    fillLine (out.getAudioLines()[0], 64, 0.9f);
    inject (0.25f);
    player->superProcess (64);
    EXPECT_EQ (player->processCalls, 0);
    EXPECT_EQ (out.getAudioLines()[0][0], 0.9f);
    EXPECT_TRUE (out.hasInjectedAudio.load());
    EXPECT_EQ (next->audioIn()->getAudioLines()[0][0], 0.0f);

    // Countdown exactly 0 still lets the injected audio flow, then falls below 0.
    player->setInjectionCountdown (0);
    player->superProcess (64);
    EXPECT_EQ (player->processCalls, 0);
    EXPECT_FLOAT_EQ (out.getAudioLines()[0][0], 0.25f) << "outputs cleared, then the injection added";
    EXPECT_EQ (out.getAudioLines2()[0][0], 0.0f);
    EXPECT_FALSE (out.hasInjectedAudio.load());
    EXPECT_FLOAT_EQ (next->audioIn()->getAudioLines()[0][5], 0.25f);
    EXPECT_EQ (player->getInjectionCountdown(), -64);
    EXPECT_TRUE (player->isSleeping()) << "the player itself stays asleep";

    // notifyInjection keeps it flowing for two seconds of blocks.
    next->clearPins (In, 64);
    player->notifyInjection();
    inject (0.5f);
    player->superProcess (64);
    EXPECT_FLOAT_EQ (next->audioIn()->getAudioLines()[0][5], 0.5f);
    // The countdown was set to 88200 and has paid for one block of 64 samples, which leaves 88136.
    EXPECT_EQ (player->getInjectionCountdown(), 88200 - 64);
    EXPECT_EQ (player->processCalls, 0);
}

TEST (ModuleSleepTest, SamplesSinceAwakeStopsGrowingAtTheCeiling)
{
    constexpr int ceiling = 0x40000000;
    auto module = retained (new ProbeModule());
    module->prepareToPlay (44100.0, 512, false);

    // The ceiling is compared before the block is added, not after. One below it, the whole block
    // still counts, so the value may pass the ceiling by up to a block less one sample, here 511.
    module->setSamplesSinceAwake (ceiling - 1);
    module->superProcess (512);
    EXPECT_EQ (module->getSamplesSinceAwake(), ceiling - 1 + 512) << "still below the ceiling before the block";

    module->superProcess (512);
    EXPECT_EQ (module->getSamplesSinceAwake(), ceiling - 1 + 512);

    module->setSamplesSinceAwake (ceiling);
    // Without the ceiling, the fourth of these blocks would bring the counter to 0x80000000, one
    // more than a 32-bit int can hold, and a negative count would no longer read as asleep.
    for (int i = 0; i < 10; ++i)
        module->superProcess (0x10000000);

    EXPECT_EQ (module->getSamplesSinceAwake(), ceiling);
    EXPECT_TRUE (module->isSleeping());
}

//==============================================================================
TEST (ModuleHierarchyTest, TopLevelAndNextGraphFollowTheNesting)
{
    auto top = retained (new Graph());
    auto* sub = new Graph();
    top->addModule (sub);
    auto* inner = new ProbeModule ("inner");
    sub->addModule (inner);
    auto* direct = new ProbeModule ("direct");
    top->addModule (direct);
    auto loose = retained (new ProbeModule ("loose"));
    auto looseGraph = retained (new Graph());

    // The two lookups differ for graphs: getNextGraph starts with the module itself, so a nested
    // graph gives itself, while getTopLevelGraph climbs to the outermost one. A plain module in no
    // graph has neither.
    struct Case { Module* module; Graph* topLevel; Graph* next; Graph* parent; };
    const Case cases[] = {
        { inner,            top.get(),        sub,              sub },
        { direct,           top.get(),        top.get(),        top.get() },
        { sub,              top.get(),        sub,              top.get() },
        { top.get(),        top.get(),        top.get(),        nullptr },
        { loose.get(),      nullptr,          nullptr,          nullptr },
        { looseGraph.get(), looseGraph.get(), looseGraph.get(), nullptr },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (c.module->getTopLevelGraph(), c.topLevel) << c.module->getName();
        EXPECT_EQ (c.module->getNextGraph(), c.next) << c.module->getName();
        EXPECT_EQ (c.module->getParentGraph(), c.parent) << c.module->getName();
    }
}

TEST (ModuleHierarchyTest, LockParentGraphLocksTheGraphThatRendersTheModule)
{
    auto top = retained (new Graph());
    auto* sub = new Graph();
    top->addModule (sub);
    auto* inner = new ProbeModule ("inner");
    sub->addModule (inner);
    inner->addPin (new EventPin (In, "in", -1));
    auto loose = retained (new ProbeModule ("loose"));

    struct Case { const Module* module; const Module* expectLocked; };
    const Case cases[] = {
        { inner,     sub },        // its parent graph, not the top
        { sub,       top.get() },
        { top.get(), top.get() },  // a top-level graph locks itself
    };

    for (auto& c : cases)
    {
        c.module->lockParentGraph();
        EXPECT_TRUE (c.expectLocked->isLocked()) << c.module->getName();

        // Checks that the others stay free. Locking the top graph as well would make an edit
        // inside a nested graph wait for more than it needs.
        for (const Module* m : { (const Module*) top.get(), (const Module*) sub, (const Module*) inner })
        {
            if (m != c.expectLocked)
            {
                EXPECT_FALSE (m->isLocked()) << c.module->getName() << " locked " << m->getName();
            }
        }

        // Every lock needs its matching unlock. The next case would otherwise find this graph
        // still locked and fail its check on the others.
        c.module->unlockParentGraph();
        EXPECT_FALSE (c.expectLocked->isLocked());
    }

    loose->lockParentGraph(); // in no graph: nothing to lock
    EXPECT_FALSE (loose->isLocked());
    loose->unlockParentGraph();

    Pin* pin = inner->getPin (In, Events, 0);
    // Goes from the pin to its module and from there to that module's parent graph, so the nested
    // graph is locked and the top one is not.
    pin->lockParentGraphOfParentModule();
    EXPECT_TRUE (sub->isLocked());
    EXPECT_FALSE (top->isLocked());
    pin->unlockParentGraphOfParentModule();
    EXPECT_FALSE (sub->isLocked());

    EventPin unattached (In, "unattached", -1);
    unattached.lockParentGraphOfParentModule(); // without a module: nothing
    unattached.unlockParentGraphOfParentModule();
}

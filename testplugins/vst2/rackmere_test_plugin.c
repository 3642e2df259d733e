/*
    Rackmere's VST 2.x test plugins.

    One source builds a family of small plugins that exercise the host's VST code:
    each CMake target defines exactly one RACKMERE_VARIANT_* macro, which picks what
    the entry point VSTPluginMain does.

        EFFECT            stereo effect: "Gain" and "Latency" parameters, MIDI echo,
                          chunk state
        SYNTH             no inputs, two outputs, plays a sine while a note is held
        ONE_IN_THREE_OUT  one mono input copied, scaled, to three mono outputs
        NON_REPLACING     stereo pass-through offering only the accumulating process call
        SHELL             a shell listing two sub-plugins (an effect and a synth)
        SLOW              takes about 12 s to start, then is an effect
        EDITOR            the effect with an X11 editor filled with pure green
        RESIZING_EDITOR   the EDITOR variant whose editor, on its tenth idle call,
                          grows to 320 x 200 and asks the host to follow
        NULL_ENTRY        the entry point returns no effect
        CRASH             the entry point dies of SIGSEGV
        STOP              the entry point stops its own process with SIGSTOP
        HANG              the entry point never returns
        FORK              the entry point starts a child process that lingers for two
                          minutes (noting its id in the file $RACKMERE_FORK_PID_FILE),
                          then is an effect

    Every variant that makes plugins also notes what it sees of its host (vendor-
    specific calls, the host's time info) in a probe the tests read; see
    rackmere_test_probe.h.

    The interface comes from Debian's FST headers, which name the opcodes and
    structures the way hosts know them.
*/

#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* FST carries a few #warning notes to its own authors; they say nothing about this code. */
#if defined (__clang__)
 #pragma clang diagnostic push
 #pragma clang diagnostic ignored "-W#warnings"
#elif defined (__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wcpp"
#endif
#define FST2VST 1
#include <pluginterfaces/fst/fst.h>
#if defined (__clang__)
 #pragma clang diagnostic pop
#elif defined (__GNUC__)
 #pragma GCC diagnostic pop
#endif

#if defined (RACKMERE_VARIANT_NULL_ENTRY) || defined (RACKMERE_VARIANT_CRASH) \
    || defined (RACKMERE_VARIANT_STOP) || defined (RACKMERE_VARIANT_HANG)
 #define CREATES_PLUGINS 0
#else
 #define CREATES_PLUGINS 1
#endif

#if defined (RACKMERE_VARIANT_EDITOR) || defined (RACKMERE_VARIANT_RESIZING_EDITOR)
 #define WITH_EDITOR 1
 #include <X11/Xlib.h>
#else
 #define WITH_EDITOR 0
#endif

#include "rackmere_test_probe.h"

#define EXPORTED __attribute__ ((visibility ("default")))

EXPORTED AEffect* VSTPluginMain (audioMasterCallback host);

#if CREATES_PLUGINS

/*==============================================================================*/
typedef enum
{
    kindEffect,          /* gain with latency, MIDI echo and chunk state */
    kindSynth,           /* a sine while a note is held */
    kindOneInThreeOut,   /* one input, three scaled copies */
    kindNonReplacing,    /* pass-through through the accumulating call only */
    kindShell            /* lists sub-plugins; its own audio is silence */
} PluginKind;

typedef struct
{
    PluginKind kind;
    const char* name;          /* effect and product name */
    VstInt32 uniqueId;
    int numInputs;
    int numOutputs;
    int hasEditor;
} PluginType;

#if defined (RACKMERE_VARIANT_EFFECT)
static const PluginType effectType = { kindEffect, "RackmereEffect", CCONST ('R', 'm', 'F', 'x'), 2, 2, 0 };
#elif defined (RACKMERE_VARIANT_SYNTH)
static const PluginType synthType = { kindSynth, "RackmereSynth", CCONST ('R', 'm', 'S', 'y'), 0, 2, 0 };
#elif defined (RACKMERE_VARIANT_ONE_IN_THREE_OUT)
static const PluginType oneInThreeOutType = { kindOneInThreeOut, "RackmereOneInThreeOut", CCONST ('R', 'm', '1', '3'), 1, 3, 0 };
#elif defined (RACKMERE_VARIANT_NON_REPLACING)
static const PluginType nonReplacingType = { kindNonReplacing, "RackmereNonReplacing", CCONST ('R', 'm', 'N', 'r'), 2, 2, 0 };
#elif defined (RACKMERE_VARIANT_SHELL)
static const PluginType shellType = { kindShell, "RackmereShell", CCONST ('R', 'm', 'S', 'h'), 2, 2, 0 };

/* What the shell lists, in order. */
static const PluginType shellSubTypes[] =
{
    { kindEffect, "Rackmere Shell A", CCONST ('R', 'm', 'S', 'A'), 2, 2, 0 },
    { kindSynth,  "Rackmere Shell B", CCONST ('R', 'm', 'S', 'B'), 0, 2, 0 }
};

enum { numShellSubTypes = (int) (sizeof (shellSubTypes) / sizeof (shellSubTypes[0])) };
#elif defined (RACKMERE_VARIANT_FORK)
static const PluginType forkType = { kindEffect, "RackmereFork", CCONST ('R', 'm', 'F', 'k'), 2, 2, 0 };
#elif defined (RACKMERE_VARIANT_SLOW)
static const PluginType slowType = { kindEffect, "RackmereSlow", CCONST ('R', 'm', 'S', 'l'), 2, 2, 0 };
#elif defined (RACKMERE_VARIANT_EDITOR)
static const PluginType editorType = { kindEffect, "RackmereEditor", CCONST ('R', 'm', 'E', 'd'), 2, 2, 1 };
#elif defined (RACKMERE_VARIANT_RESIZING_EDITOR)
static const PluginType resizingEditorType = { kindEffect, "RackmereResizingEditor", CCONST ('R', 'm', 'E', 'r'), 2, 2, 1 };
#else
 #error "Define one RACKMERE_VARIANT_* macro"
#endif

static const char vendorName[] = "Rackmere Tests";
static const char programName[] = "Default";

/* Text sizes hosts reserve. FST knows only some of these constants. */
enum
{
    parameterTextCapacity = kVstMaxParamStrLen,
    programNameCapacity = kVstMaxProgNameLen,
    effectNameCapacity = 32,
    vendorTextCapacity = 64
};

/* Pin flag values hosts use; FST does not know them. */
enum
{
    pinIsActive = 1 << 0
};

enum
{
    gainParameter,
    latencyParameter,
    numEffectParameters
};

static const double twoPi = 6.283185307179586476925;

enum
{
    shortLatency = 64,
    longLatency = 128,
    delayLineLength = 256,        /* a power of two longer than the longest latency */
    maxChannels = 3,
    maxPendingEvents = 256,
    sysexPoolSize = 4096
};

/* The chunk: magic "RmCk", format version, the two parameter values and the number
   of blocks processed so far, each as four little-endian bytes. */
enum
{
    chunkVersion = 1,
    chunkSize = 20
};

static const unsigned char chunkMagic[4] = { 'R', 'm', 'C', 'k' };

/* The editor's size in pixels, and the size the resizing editor grows to by itself. */
enum
{
    editorWidth = 200,
    editorHeight = 100,
    grownEditorWidth = 320,
    grownEditorHeight = 200,
    idleCallsBeforeGrowing = 10
};

#if WITH_EDITOR
/* Pure green on the 24-bit TrueColor visuals X servers offer. */
static const unsigned long editorColour = 0x00FF00UL;
#endif

/*==============================================================================*/
typedef union
{
    VstEvent header;
    VstMidiEvent midi;
    VstMidiSysexEvent sysex;
} PendingEvent;

typedef struct
{
    AEffect effect;
    const PluginType* type;
    audioMasterCallback host;

    float parameters[numEffectParameters];
    uint32_t blocksProcessed;
    unsigned char chunk[chunkSize];

    float delayLines[maxChannels][delayLineLength];
    unsigned delayWritePosition;

    /* Events from effProcessEvents wait here for the next process call: the effect
       sends them back, the synth plays them. Sysex data is copied into the pool. */
    PendingEvent pending[maxPendingEvents];
    int numPending;
    char sysexPool[sysexPoolSize];
    size_t sysexPoolUsed;
    VstEvents* outgoing;

    double sampleRate;
    int heldNote;
    double noteAmplitude;
    double phase;
    double phaseIncrement;

    int nextShellIndex;

    ERect editorRect;
    RackmereTestProbe probe;
   #if WITH_EDITOR
    Display* display;
    Window window;
    GC gc;
    unsigned windowWidth;
    unsigned windowHeight;
    int idleCalls;
   #endif
} TestPlugin;

static TestPlugin* getPlugin (AEffect* effect)
{
    return (TestPlugin*) effect->object;
}

static void copyText (void* destination, const char* text, size_t capacity)
{
    char* out = (char*) destination;
    size_t length = strlen (text);

    if (out == NULL || capacity == 0)
        return;

    if (length >= capacity)
        length = capacity - 1;

    memcpy (out, text, length);
    out[length] = '\0';
}

static int isMidiKind (const TestPlugin* plugin)
{
    return plugin->type->kind == kindEffect || plugin->type->kind == kindSynth;
}

/*==============================================================================*/
static VstInt32 latencyForValue (float value)
{
    return value < 0.5f ? shortLatency : longLatency;
}

static void setParameter (AEffect* effect, int index, float value)
{
    TestPlugin* plugin = getPlugin (effect);

    if (plugin->type->kind != kindEffect || index < 0 || index >= numEffectParameters)
        return;

    if (value < 0.0f)
        value = 0.0f;
    else if (value > 1.0f)
        value = 1.0f;

    plugin->parameters[index] = value;

    /* FST does not know the number of the host call that announces a latency
       change, so the new value is only published here; hosts read it when they
       prepare the plugin. */
    if (index == latencyParameter)
        effect->initialDelay = latencyForValue (value);
}

static float getParameter (AEffect* effect, int index)
{
    TestPlugin* plugin = getPlugin (effect);

    if (plugin->type->kind != kindEffect || index < 0 || index >= numEffectParameters)
        return 0.0f;

    return plugin->parameters[index];
}

static void describeParameter (const TestPlugin* plugin, int opcode, int index, void* text)
{
    char display[16];

    if (plugin->type->kind != kindEffect || index < 0 || index >= numEffectParameters)
        return;

    switch (opcode)
    {
        case effGetParamName:
            copyText (text, index == gainParameter ? "Gain" : "Latency", parameterTextCapacity);
            break;

        case effGetParamLabel:
            copyText (text, index == gainParameter ? "x" : "smp", parameterTextCapacity);
            break;

        case effGetParamDisplay:
            if (index == gainParameter)
                snprintf (display, sizeof (display), "%.2f", 2.0 * plugin->parameters[gainParameter]);
            else
                snprintf (display, sizeof (display), "%d", (int) latencyForValue (plugin->parameters[latencyParameter]));

            copyText (text, display, parameterTextCapacity);
            break;

        default:
            break;
    }
}

/*==============================================================================*/
static void writeLittleEndian (unsigned char* out, uint32_t value)
{
    out[0] = (unsigned char) (value & 0xff);
    out[1] = (unsigned char) ((value >> 8) & 0xff);
    out[2] = (unsigned char) ((value >> 16) & 0xff);
    out[3] = (unsigned char) ((value >> 24) & 0xff);
}

static uint32_t readLittleEndian (const unsigned char* in)
{
    return (uint32_t) in[0] | ((uint32_t) in[1] << 8) | ((uint32_t) in[2] << 16) | ((uint32_t) in[3] << 24);
}

static uint32_t floatBits (float value)
{
    uint32_t bits;
    memcpy (&bits, &value, sizeof (bits));
    return bits;
}

static float floatFromBits (uint32_t bits)
{
    float value;
    memcpy (&value, &bits, sizeof (value));
    return value;
}

static VstIntPtr getChunk (TestPlugin* plugin, void** data)
{
    if (plugin->type->kind != kindEffect || data == NULL)
        return 0;

    memcpy (plugin->chunk, chunkMagic, sizeof (chunkMagic));
    writeLittleEndian (plugin->chunk + 4, chunkVersion);
    writeLittleEndian (plugin->chunk + 8, floatBits (plugin->parameters[gainParameter]));
    writeLittleEndian (plugin->chunk + 12, floatBits (plugin->parameters[latencyParameter]));
    writeLittleEndian (plugin->chunk + 16, plugin->blocksProcessed);

    *data = plugin->chunk;
    return chunkSize;
}

static VstIntPtr setChunk (TestPlugin* plugin, const void* data, VstIntPtr size)
{
    const unsigned char* bytes = (const unsigned char*) data;

    if (plugin->type->kind != kindEffect || bytes == NULL || size < chunkSize
        || memcmp (bytes, chunkMagic, sizeof (chunkMagic)) != 0
        || readLittleEndian (bytes + 4) != chunkVersion)
        return 0;

    setParameter (&plugin->effect, gainParameter, floatFromBits (readLittleEndian (bytes + 8)));
    setParameter (&plugin->effect, latencyParameter, floatFromBits (readLittleEndian (bytes + 12)));
    plugin->blocksProcessed = readLittleEndian (bytes + 16);
    return 1;
}

/*==============================================================================*/
static void keepEvents (TestPlugin* plugin, const VstEvents* events)
{
    int i;

    if (events == NULL || ! isMidiKind (plugin))
        return;

    for (i = 0; i < events->numEvents && plugin->numPending < maxPendingEvents; ++i)
    {
        const VstEvent* event = events->events[i];
        PendingEvent* slot = &plugin->pending[plugin->numPending];

        if (event == NULL)
            continue;

        if (event->type == kVstMidiType)
        {
            memcpy (&slot->midi, event, sizeof (VstMidiEvent));
            slot->midi.byteSize = (int) sizeof (VstMidiEvent);
        }
        else if (event->type == kVstSysExType)
        {
            const VstMidiSysexEvent* sysex = (const VstMidiSysexEvent*) event;
            size_t size = sysex->dumpBytes > 0 ? (size_t) sysex->dumpBytes : 0;

            /* A sysex message that does not fit into what is left of the pool is dropped. */
            if (sysex->sysexDump == NULL || size > sysexPoolSize - plugin->sysexPoolUsed)
                continue;

            memcpy (plugin->sysexPool + plugin->sysexPoolUsed, sysex->sysexDump, size);
            slot->sysex = *sysex;
            slot->sysex.byteSize = (int) sizeof (VstMidiSysexEvent);
            slot->sysex.sysexDump = plugin->sysexPool + plugin->sysexPoolUsed;
            plugin->sysexPoolUsed += size;
        }
        else
        {
            continue;
        }

        ++plugin->numPending;
    }
}

static void forgetEvents (TestPlugin* plugin)
{
    plugin->numPending = 0;
    plugin->sysexPoolUsed = 0;
}

/* Sends everything received since the last block back to the host, unchanged. */
static void echoEvents (TestPlugin* plugin)
{
    int i;

    if (plugin->numPending > 0 && plugin->host != NULL)
    {
        for (i = 0; i < plugin->numPending; ++i)
            plugin->outgoing->events[i] = &plugin->pending[i].header;

        plugin->outgoing->numEvents = plugin->numPending;
        plugin->host (&plugin->effect, audioMasterProcessEvents, 0, 0, plugin->outgoing, 0.0f);
        plugin->outgoing->numEvents = 0;
    }

    forgetEvents (plugin);
}

/*==============================================================================*/
/* The vendor-specific requests some hosts send under the code 'OxVS': resize the
   editor (value 1, an ERect) and load a file (value 5, a NUL-terminated path in a
   buffer of rackmereTestProbeMaxVendorBytes). Every call is noted with its bytes;
   the two known requests are answered with 1. */
enum
{
    vendorCode = CCONST ('O', 'x', 'V', 'S'),
    vendorResizeRequest = 1,
    vendorLoadRequest = 5
};

static VstIntPtr vendorSpecific (TestPlugin* plugin, int index, VstIntPtr value, const void* ptr, float opt)
{
    RackmereTestProbe* probe = &plugin->probe;
    const int known = index == vendorCode && (value == vendorResizeRequest || value == vendorLoadRequest);
    size_t size = 0;

    ++probe->vendorCalls;
    probe->vendorIndex = index;
    probe->vendorValue = value;
    probe->vendorOpt = opt;

    if (known && ptr != NULL)
    {
        if (value == vendorResizeRequest)
        {
            size = sizeof (ERect);
        }
        else
        {
            const void* end = memchr (ptr, 0, sizeof (probe->vendorBytes));
            size = end != NULL ? (size_t) ((const char*) end - (const char*) ptr) + 1 : sizeof (probe->vendorBytes);
        }

        memcpy (probe->vendorBytes, ptr, size);
    }

    probe->vendorBytesSize = size;
    return known;
}

/* Asks the host for its time info, as plugins that follow the transport do in every block. */
static void noteTimeInfo (TestPlugin* plugin)
{
    const VstTimeInfo* info;

    if (plugin->host == NULL)
        return;

    info = (const VstTimeInfo*) plugin->host (&plugin->effect, audioMasterGetTime, 0, kVstSmpteValid, NULL, 0.0f);

    if (info == NULL)
        return;

    ++plugin->probe.blocksWithTimeInfo;
    plugin->probe.timeInfoFlags = info->flags;
    plugin->probe.smpteFrameRate = info->smpteFrameRate;
    plugin->probe.smpteOffset = info->smpteOffset;
}

/*==============================================================================*/
static void resetAudioState (TestPlugin* plugin)
{
    memset (plugin->delayLines, 0, sizeof (plugin->delayLines));
    plugin->delayWritePosition = 0;
    plugin->heldNote = -1;
    plugin->phase = 0.0;
}

/* Output is the input delayed by the reported latency, times gain x 2, so that the
   default gain of 0.5 passes audio unchanged. */
static void renderEffect (TestPlugin* plugin, float** inputs, float** outputs, int numFrames)
{
    const float factor = 2.0f * plugin->parameters[gainParameter];
    const unsigned latency = (unsigned) plugin->effect.initialDelay;
    const unsigned mask = delayLineLength - 1;
    int channel, frame;

    for (channel = 0; channel < plugin->type->numOutputs; ++channel)
    {
        float* line = plugin->delayLines[channel];
        unsigned position = plugin->delayWritePosition;

        for (frame = 0; frame < numFrames; ++frame)
        {
            line[position] = inputs[channel][frame];
            outputs[channel][frame] = line[(position - latency) & mask] * factor;
            position = (position + 1) & mask;
        }
    }

    plugin->delayWritePosition = (plugin->delayWritePosition + (unsigned) numFrames) & mask;
}

static void playNoteEvent (TestPlugin* plugin, const VstMidiEvent* event)
{
    const int status = event->midiData[0] & 0xf0;
    const int note = event->midiData[1] & 0x7f;
    const int velocity = event->midiData[2] & 0x7f;

    if (status == 0x90 && velocity > 0)
    {
        const double frequency = 440.0 * pow (2.0, (note - 69) / 12.0);

        plugin->heldNote = note;
        plugin->noteAmplitude = 0.5 * velocity / 127.0;
        plugin->phase = 0.0;
        plugin->phaseIncrement = twoPi * frequency / plugin->sampleRate;
    }
    else if ((status == 0x80 || status == 0x90) && note == plugin->heldNote)
    {
        plugin->heldNote = -1;
    }
    else if (status == 0xb0 && (note == 120 || note == 123))   /* all sound off, all notes off */
    {
        plugin->heldNote = -1;
    }
}

/* A sine of the last note played, with amplitude velocity / 127 x 0.5, on every
   output; each event takes effect at its own frame. */
static void renderSynth (TestPlugin* plugin, float** outputs, int numFrames)
{
    int frame = 0;
    int eventIndex, channel;

    for (eventIndex = 0; eventIndex <= plugin->numPending; ++eventIndex)
    {
        const VstMidiEvent* event = NULL;
        int end = numFrames;

        if (eventIndex < plugin->numPending)
        {
            if (plugin->pending[eventIndex].header.type != kVstMidiType)
                continue;

            event = &plugin->pending[eventIndex].midi;
            end = event->deltaFrames < frame ? frame : (event->deltaFrames > numFrames ? numFrames : event->deltaFrames);
        }

        for (; frame < end; ++frame)
        {
            float sample = 0.0f;

            if (plugin->heldNote >= 0)
            {
                sample = (float) (plugin->noteAmplitude * sin (plugin->phase));
                plugin->phase += plugin->phaseIncrement;

                if (plugin->phase >= twoPi)
                    plugin->phase -= twoPi;
            }

            for (channel = 0; channel < plugin->type->numOutputs; ++channel)
                outputs[channel][frame] = sample;
        }

        if (event != NULL)
            playNoteEvent (plugin, event);
    }

    forgetEvents (plugin);
}

static void processReplacing (AEffect* effect, float** inputs, float** outputs, int numFrames)
{
    TestPlugin* plugin = getPlugin (effect);
    int channel, frame, output;

    noteTimeInfo (plugin);

    switch (plugin->type->kind)
    {
        case kindEffect:
            echoEvents (plugin);
            renderEffect (plugin, inputs, outputs, numFrames);
            break;

        case kindSynth:
            renderSynth (plugin, outputs, numFrames);
            break;

        case kindOneInThreeOut:
            /* Output n carries the input times n, so each output can be told apart.
               The host may pass the same buffer as input and first output. */
            for (frame = 0; frame < numFrames; ++frame)
            {
                const float input = inputs[0][frame];

                for (output = 0; output < plugin->type->numOutputs; ++output)
                    outputs[output][frame] = input * (float) (output + 1);
            }
            break;

        case kindNonReplacing:
        case kindShell:
        default:
            for (channel = 0; channel < plugin->type->numOutputs; ++channel)
                memset (outputs[channel], 0, sizeof (float) * (size_t) numFrames);
            break;
    }

    ++plugin->blocksProcessed;
}

/* The accumulating call: adds the input into what the outputs already hold. */
static void processAccumulating (AEffect* effect, float** inputs, float** outputs, int numFrames)
{
    TestPlugin* plugin = getPlugin (effect);
    int channel, frame;

    noteTimeInfo (plugin);

    for (channel = 0; channel < plugin->type->numOutputs && channel < plugin->type->numInputs; ++channel)
        for (frame = 0; frame < numFrames; ++frame)
            outputs[channel][frame] += inputs[channel][frame];

    ++plugin->blocksProcessed;
}

/*==============================================================================*/
/* Stereo types describe their buses with speaker arrangements: FST does not know
   the value of the stereo pin flag, so to hosts built on it pin properties cannot
   say "stereo". The host asks for both arrangements at once, the inputs' through
   the value argument and the outputs' through the pointer. The struct mirrors
   VstSpeakerArrangement with room for the two speakers it describes. */
typedef struct
{
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[2];
} StereoArrangement;

static const StereoArrangement noInputArrangement = { kSpeakerArrEmpty, 0, { { .type = 0 } } };
static const StereoArrangement stereoArrangement = { kSpeakerArrStereo, 2, { { .type = kSpeakerL }, { .type = kSpeakerR } } };

static int usesStereoArrangements (const TestPlugin* plugin)
{
    return plugin->type->numOutputs == 2 && (plugin->type->numInputs == 0 || plugin->type->numInputs == 2);
}

static VstIntPtr getSpeakerArrangement (TestPlugin* plugin, VstIntPtr inputs, void* outputs)
{
    if (! usesStereoArrangements (plugin) || inputs == 0 || outputs == NULL)
        return 0;

    *(const StereoArrangement**) inputs = plugin->type->numInputs == 2 ? &stereoArrangement : &noInputArrangement;
    *(const StereoArrangement**) outputs = &stereoArrangement;
    return 1;
}

static VstIntPtr setSpeakerArrangement (TestPlugin* plugin, VstIntPtr inputs, void* outputs)
{
    const StereoArrangement* in = (const StereoArrangement*) inputs;
    const StereoArrangement* out = (const StereoArrangement*) outputs;

    /* The channel counts are fixed: only the layout already in use is accepted. */
    return in != NULL && out != NULL
        && in->numChannels == plugin->type->numInputs
        && out->numChannels == plugin->type->numOutputs;
}

/* Only the mono type describes its pins one by one, without the stereo flag, so a
   host sees one mono bus per pin. The stereo types answer no pin questions and let
   their speaker arrangements (or the host's default layout) describe them. */
static VstIntPtr getPinProperties (TestPlugin* plugin, int isInput, int index, void* properties)
{
    VstPinProperties* pin = (VstPinProperties*) properties;
    char label[16];

    if (plugin->type->kind != kindOneInThreeOut || pin == NULL
        || index < 0 || index >= (isInput ? plugin->type->numInputs : plugin->type->numOutputs))
        return 0;

    memset (pin, 0, sizeof (*pin));

    if (isInput)
        copyText (label, "In", sizeof (label));
    else
        snprintf (label, sizeof (label), "Out %d", index + 1);

    copyText (pin->label, label, sizeof (pin->label));
    copyText (pin->shortLabel, label, sizeof (pin->shortLabel));
    pin->flags = pinIsActive;
    pin->arrangementType = kSpeakerArrMono;
    return 1;
}

/*==============================================================================*/
static VstIntPtr canDo (const TestPlugin* plugin, const char* text)
{
    if (text == NULL || ! isMidiKind (plugin))
        return 0;

    if (strcmp (text, "receiveVstEvents") == 0 || strcmp (text, "receiveVstMidiEvent") == 0)
        return 1;

    if (plugin->type->kind == kindEffect
        && (strcmp (text, "sendVstEvents") == 0 || strcmp (text, "sendVstMidiEvent") == 0))
        return 1;

    return 0;
}

/*==============================================================================*/
#if WITH_EDITOR
static int ignoreXErrors (Display* display, XErrorEvent* error)
{
    (void) display;
    (void) error;
    return 0;
}

static void paintEditor (TestPlugin* plugin)
{
    XFillRectangle (plugin->display, plugin->window, plugin->gc, 0, 0, plugin->windowWidth, plugin->windowHeight);
    XFlush (plugin->display);
}

static void closeEditor (TestPlugin* plugin)
{
    XErrorHandler previousHandler;

    if (plugin->display == NULL)
        return;

    /* The host may already have destroyed the parent, and this window with it. X
       errors go to one handler per process, so that handler is swapped only while
       this connection is flushed. */
    previousHandler = XSetErrorHandler (ignoreXErrors);
    XFreeGC (plugin->display, plugin->gc);
    XDestroyWindow (plugin->display, plugin->window);
    XSync (plugin->display, False);
    XSetErrorHandler (previousHandler);

    XCloseDisplay (plugin->display);
    plugin->display = NULL;
    plugin->window = 0;
    plugin->gc = NULL;
}

/* The editor is a child of the host's window on a connection of its own; its
   background is the editor colour, and exposed parts are filled with it again. */
static VstIntPtr openEditor (TestPlugin* plugin, void* parentHandle)
{
    const Window parent = (Window) (uintptr_t) parentHandle;
    Display* display;

    closeEditor (plugin);

    if (parent == 0 || (display = XOpenDisplay (NULL)) == NULL)
        return 0;

    plugin->display = display;
    plugin->windowWidth = editorWidth;
    plugin->windowHeight = editorHeight;
    plugin->window = XCreateSimpleWindow (display, parent, 0, 0, editorWidth, editorHeight, 0,
                                          editorColour, editorColour);
    XSelectInput (display, plugin->window, ExposureMask | StructureNotifyMask);

    plugin->gc = XCreateGC (display, plugin->window, 0, NULL);
    XSetForeground (display, plugin->gc, editorColour);

    XMapWindow (display, plugin->window);
    XFlush (display);
    return 1;
}

/* The resizing editor grows once, as plugins do when the user opens a panel of theirs. */
static void growEditorOnce (TestPlugin* plugin)
{
   #if defined (RACKMERE_VARIANT_RESIZING_EDITOR)
    if (++plugin->idleCalls != idleCallsBeforeGrowing)
        return;

    plugin->editorRect.right = grownEditorWidth;
    plugin->editorRect.bottom = grownEditorHeight;
    XResizeWindow (plugin->display, plugin->window, grownEditorWidth, grownEditorHeight);
    XFlush (plugin->display);

    if (plugin->host != NULL)
        plugin->host (&plugin->effect, audioMasterSizeWindow, grownEditorWidth, grownEditorHeight, NULL, 0.0f);
   #else
    (void) plugin;
   #endif
}

static void idleEditor (TestPlugin* plugin)
{
    int needsPaint = 0;

    if (plugin->display == NULL)
        return;

    growEditorOnce (plugin);

    while (XPending (plugin->display) > 0)
    {
        XEvent event;
        XNextEvent (plugin->display, &event);

        if (event.type == Expose && event.xexpose.count == 0)
        {
            needsPaint = 1;
        }
        else if (event.type == ConfigureNotify)
        {
            plugin->windowWidth = (unsigned) event.xconfigure.width;
            plugin->windowHeight = (unsigned) event.xconfigure.height;
        }
    }

    if (needsPaint)
        paintEditor (plugin);
}
#endif

static VstIntPtr editorCall (TestPlugin* plugin, int opcode, void* ptr)
{
    if (! plugin->type->hasEditor)
        return 0;

    switch (opcode)
    {
        case effEditGetRect:
            if (ptr == NULL)
                return 0;

            *(ERect**) ptr = &plugin->editorRect;
            return 1;

       #if WITH_EDITOR
        case effEditOpen:   return openEditor (plugin, ptr);
        case effEditClose:  closeEditor (plugin); return 1;
        case effEditIdle:   idleEditor (plugin); return 1;
       #endif

        default:
            return 0;
    }
}

/*==============================================================================*/
static VstIntPtr categoryOf (const TestPlugin* plugin)
{
    switch (plugin->type->kind)
    {
        case kindSynth:     return kPlugCategSynth;
        case kindShell:     return kPlugCategShell;
        case kindEffect:
        case kindOneInThreeOut:
        case kindNonReplacing:
        default:            return kPlugCategEffect;
    }
}

static void destroyPlugin (TestPlugin* plugin)
{
   #if WITH_EDITOR
    closeEditor (plugin);
   #endif

    free (plugin->outgoing);
    free (plugin);
}

static VstIntPtr dispatcher (AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    TestPlugin* plugin = getPlugin (effect);

    switch (opcode)
    {
        case effOpen:
            return 0;

        case effClose:
            destroyPlugin (plugin);
            return 0;

        case effSetProgram:
        case effSetProgramName:
            return 0;

        case effGetProgram:
            return 0;

        case effGetProgramName:
            copyText (ptr, programName, programNameCapacity);
            return 0;

        case effGetProgramNameIndexed:
            if (index != 0)
                return 0;

            copyText (ptr, programName, programNameCapacity);
            return 1;

        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName:
            describeParameter (plugin, opcode, index, ptr);
            return 0;

        case effCanBeAutomated:
            return plugin->type->kind == kindEffect && index >= 0 && index < numEffectParameters;

        case effSetSampleRate:
            if (opt > 0.0f)
                plugin->sampleRate = opt;

            return 0;

        case effSetBlockSize:
            return 0;

        case effMainsChanged:
            if (value != 0)
            {
                resetAudioState (plugin);
                forgetEvents (plugin);

                /* The host call from VST 2.3 days that asks for MIDI; hosts that read
                   the canDo answers do not need it. */
                if (isMidiKind (plugin) && plugin->host != NULL)
                    plugin->host (effect, audioMasterWantMidi, 0, 1, NULL, 0.0f);
            }
            return 0;

        case effEditGetRect:
        case effEditOpen:
        case effEditClose:
        case effEditIdle:
            return editorCall (plugin, opcode, ptr);

        case effGetChunk:
            return getChunk (plugin, (void**) ptr);

        case effSetChunk:
            return setChunk (plugin, ptr, value);

        case effProcessEvents:
            keepEvents (plugin, (const VstEvents*) ptr);
            return isMidiKind (plugin);

        case effGetInputProperties:
            return getPinProperties (plugin, 1, index, ptr);

        case effGetOutputProperties:
            return getPinProperties (plugin, 0, index, ptr);

        case effGetPlugCategory:
            return categoryOf (plugin);

        case effSetSpeakerArrangement:
            return setSpeakerArrangement (plugin, value, ptr);

        case effGetSpeakerArrangement:
            return getSpeakerArrangement (plugin, value, ptr);

        case effGetEffectName:
            copyText (ptr, plugin->type->name, effectNameCapacity);
            return 1;

        case effGetProductString:
            copyText (ptr, plugin->type->name, vendorTextCapacity);
            return 1;

        case effGetVendorString:
            copyText (ptr, vendorName, vendorTextCapacity);
            return 1;

        case effGetVendorVersion:
            return 1;

        case effCanDo:
            return canDo (plugin, (const char*) ptr);

        case effGetVstVersion:
            return kVstVersion;

        case effVendorSpecific:
            return vendorSpecific (plugin, index, value, ptr, opt);

       #if defined (RACKMERE_VARIANT_SHELL)
        case effShellGetNextPlugin:
            if (plugin->type->kind != kindShell || plugin->nextShellIndex >= numShellSubTypes)
                return 0;

            copyText (ptr, shellSubTypes[plugin->nextShellIndex].name, vendorTextCapacity);
            return shellSubTypes[plugin->nextShellIndex++].uniqueId;
       #endif

        default:
            return 0;
    }
}

/*==============================================================================*/
static AEffect* createPlugin (const PluginType* type, audioMasterCallback host)
{
    TestPlugin* plugin = (TestPlugin*) calloc (1, sizeof (TestPlugin));

    if (plugin == NULL)
        return NULL;

    plugin->outgoing = (VstEvents*) calloc (1, sizeof (VstEvents) + maxPendingEvents * sizeof (VstEvent*));

    if (plugin->outgoing == NULL)
    {
        free (plugin);
        return NULL;
    }

    plugin->type = type;
    plugin->host = host;
    plugin->parameters[gainParameter] = 0.5f;
    plugin->parameters[latencyParameter] = 0.0f;
    plugin->sampleRate = 44100.0;
    plugin->editorRect.top = 0;
    plugin->editorRect.left = 0;
    plugin->editorRect.bottom = editorHeight;
    plugin->editorRect.right = editorWidth;
    resetAudioState (plugin);

    plugin->effect.magic = kEffectMagic;
    plugin->effect.dispatcher = dispatcher;
    plugin->effect.setParameter = setParameter;
    plugin->effect.getParameter = getParameter;
    plugin->effect.numPrograms = 1;
    plugin->effect.numParams = type->kind == kindEffect ? numEffectParameters : 0;
    plugin->effect.numInputs = type->numInputs;
    plugin->effect.numOutputs = type->numOutputs;
    plugin->effect.initialDelay = type->kind == kindEffect ? latencyForValue (plugin->parameters[latencyParameter]) : 0;
    plugin->effect.object = plugin;
    plugin->effect.uniqueID = type->uniqueId;
    plugin->effect.version = 1;

    if (type->kind == kindNonReplacing)
    {
        plugin->effect.process = processAccumulating;
    }
    else
    {
        plugin->effect.processReplacing = processReplacing;
        plugin->effect.flags |= effFlagsCanReplacing;
    }

    if (type->kind == kindEffect)
        plugin->effect.flags |= effFlagsProgramChunks;

    if (type->kind == kindSynth)
        plugin->effect.flags |= effFlagsIsSynth;

    if (type->hasEditor)
        plugin->effect.flags |= effFlagsHasEditor;

    return &plugin->effect;
}

EXPORTED const RackmereTestProbe* rackmereTestProbe (const void* effect);

const RackmereTestProbe* rackmereTestProbe (const void* effect)
{
    const AEffect* ours = (const AEffect*) effect;

    /* Only effects made by this file answer with this file's dispatcher. */
    if (ours == NULL || ours->dispatcher != dispatcher)
        return NULL;

    return &((const TestPlugin*) ours->object)->probe;
}

#endif /* CREATES_PLUGINS */

/*==============================================================================*/
#if defined (RACKMERE_VARIANT_SHELL)
/* The host names the sub-plugin it wants through audioMasterCurrentId; anything
   else, 0 included, gets the shell itself. */
static const PluginType* shellTypeFor (VstInt32 requestedId)
{
    int i;

    for (i = 0; i < numShellSubTypes; ++i)
        if (shellSubTypes[i].uniqueId == requestedId)
            return &shellSubTypes[i];

    return &shellType;
}
#endif

#if defined (RACKMERE_VARIANT_SLOW) || defined (RACKMERE_VARIANT_HANG) || defined (RACKMERE_VARIANT_FORK)
static void sleepSeconds (time_t seconds)
{
    struct timespec remaining;
    remaining.tv_sec = seconds;
    remaining.tv_nsec = 0;

    while (nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}
#endif

#if defined (RACKMERE_VARIANT_FORK)
/* A helper process of the kind some plugins start: it outlives whoever loaded the
   plugin unless that ends it. Bounded, so that a host that fails to end it leaves it
   behind for two minutes only. */
static void startLingeringChild (void)
{
    const char* const pidFile = getenv ("RACKMERE_FORK_PID_FILE");
    int nowhere, out;

    if (fork() != 0)
        return;

    /* Off the loader's output, so that nothing waits for it to close. */
    nowhere = open ("/dev/null", O_RDWR);

    if (nowhere >= 0)
    {
        dup2 (nowhere, STDIN_FILENO);
        dup2 (nowhere, STDOUT_FILENO);
        dup2 (nowhere, STDERR_FILENO);
    }

    out = pidFile != NULL ? open (pidFile, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;

    if (out >= 0)
    {
        char line[32];
        const int length = snprintf (line, sizeof (line), "%ld\n", (long) getpid());

        if (length > 0 && write (out, line, (size_t) length) < 0)
        {
            /* nothing to be done about it */
        }

        close (out);
    }

    sleepSeconds (120);
    _exit (0);
}
#endif

AEffect* VSTPluginMain (audioMasterCallback host)
{
#if defined (RACKMERE_VARIANT_EFFECT)
    return createPlugin (&effectType, host);
#elif defined (RACKMERE_VARIANT_SYNTH)
    return createPlugin (&synthType, host);
#elif defined (RACKMERE_VARIANT_ONE_IN_THREE_OUT)
    return createPlugin (&oneInThreeOutType, host);
#elif defined (RACKMERE_VARIANT_NON_REPLACING)
    return createPlugin (&nonReplacingType, host);
#elif defined (RACKMERE_VARIANT_SHELL)
    const VstInt32 requestedId = host != NULL ? (VstInt32) host (NULL, audioMasterCurrentId, 0, 0, NULL, 0.0f) : 0;
    return createPlugin (shellTypeFor (requestedId), host);
#elif defined (RACKMERE_VARIANT_FORK)
    startLingeringChild();
    return createPlugin (&forkType, host);
#elif defined (RACKMERE_VARIANT_SLOW)
    sleepSeconds (12);
    return createPlugin (&slowType, host);
#elif defined (RACKMERE_VARIANT_EDITOR)
    return createPlugin (&editorType, host);
#elif defined (RACKMERE_VARIANT_RESIZING_EDITOR)
    return createPlugin (&resizingEditorType, host);
#elif defined (RACKMERE_VARIANT_NULL_ENTRY)
    (void) host;
    return NULL;
#elif defined (RACKMERE_VARIANT_CRASH)
    (void) host;
    raise (SIGSEGV);
    return NULL;   /* only when the host ignores SIGSEGV */
#elif defined (RACKMERE_VARIANT_STOP)
    /* Stopped, the process neither runs nor ends; if something continues it, there
       is still no plugin. */
    (void) host;
    raise (SIGSTOP);
    return NULL;
#elif defined (RACKMERE_VARIANT_HANG)
    (void) host;

    for (;;)
        sleepSeconds (1);
#else
 #error "Define one RACKMERE_VARIANT_* macro"
#endif
}

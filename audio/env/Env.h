#pragma once

#include "audio/env/DSP_Tension.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>

class Chunk;

//==============================================================================
/** How the segment ending at a point is shaped (a point's mode byte). The
    envelope editor's menu item id for a mode is 100 + its value. */
namespace EnvPointMode
{
    enum Mode : uint8_t
    {
        singleCurve  = 0,   // one tension curve
        doubleCurve  = 1,   // two half tension curves mirrored into an S
        hold         = 2,   // stays at the previous level until the point
        stairs       = 3,   // equal steps; the tension sets their number
        smoothStairs = 4,   // steps joined by cubic ramps
        pulse        = 5,   // alternating 0 and 1
        wave         = 6,   // triangle wave, or sine wave for a negative tension
        singleCurve2 = 7,   // sixth-power curve
        doubleCurve2 = 8,   // mirrored sixth-power curve
        halfSine     = 9,   // blend toward a quarter sine or cosine
        smooth       = 10,  // cubic Hermite through the neighbouring points
        singleCurve3 = 11,  // hyperbolic curve
        doubleCurve3 = 12   // mirrored hyperbolic curve
    };

    constexpr int numModes = 13;

    /** The point menu's label of a mode ("Single Curve", ...); empty for an unknown value. */
    const char* getName (int mode) noexcept;
}

//==============================================================================
/**
    One envelope point: the time since the previous point, the level reached and
    the shape of the segment leading to it, plus the values Env::Update derives from
    them so that the audio thread only evaluates a closed formula.

    A plain value: envelopes keep their points by value in one contiguous array.
*/
struct EnvPoint
{
    double duration;        // quarter notes since the previous point (point 0: since the start)
    float level;            // 0..1
    float tension;          // -1..1
    uint8_t mode;           // EnvPointMode
    uint8_t marker;         // 0 none; 1, 2, 3 shown as "<", "-", ">"
    uint8_t secondMark;     // stored and loaded, not interpreted

    // Derived by Env::Update for the point's mode.
    float signMark;         // sign of the tension; 2 means the segment is linear
    float alpha;
    float beta;
    float gamma;
    float sectionPosition;  // share of its section, for the per-voice runtime
    TTensionParams tensionParams;

    /** Duration 1, level 1, tension 0.5, mode singleCurve, everything else 0. */
    EnvPoint() noexcept;

    /** The shaped fraction (0..1 in, mostly 0..1 out) at f along the segment ending at
        this point, for every mode but smooth (which needs the neighbours: see
        Env::Point_ProcessCurve). */
    double processCurve (double f) const noexcept;

    /** The number of steps of the stair, pulse and wave modes for this tension. */
    int getTensionSteps() const noexcept;
};

//==============================================================================
/**
    One voice's walk through an envelope in time (see Env::Params_Init).

    The walk has three phases, each with its own speed: the attack runs from the
    start up to the sustain point, the loop repeats the points after the loop point
    up to the sustain point while the voice is held, and the release runs from the
    sustain point to the end. A phase's speed scales its durations: a segment takes
    duration x speed quarter notes of the walk (so 2 makes it last twice as long).

    Point 0's own duration is walked too, as a wait at its level, since it is the
    time from the envelope's start to that point.
*/
struct TMEnvParams
{
    enum Phase : uint8_t { attack, loop, release };

    // Set by the voice; Params_Init leaves them as they are.
    double attackSpeed = 1.0;
    double loopSpeed = 1.0;
    double releaseSpeed = 1.0;
    double amount = 0.0;            // passed to Env::Point_GetLevel: how far section positions move the levels
    bool arpBreakExpected = false;  // while set, the walk stops on reaching a marked point

    // The walk itself, placed by Params_Init.
    int point = 0;                  // the point that the current segment leads to
    double fraction = 0.0;          // 0..1 along that segment
    Phase phase = attack;
    bool released = false;
    bool finished = false;
    double releaseOffset = 0.0;     // current level minus the sustain level when released; fades over the first release segment
    double level = 0.0;             // the level at the current position
};

//==============================================================================
/**
    A multi-point envelope: a chain of points, times in quarter notes, levels 0..1.

    The envelope has no lock of its own: it carries its owner's lock, which the
    audio thread holds while reading levels and the editors hold around changes.
    operator=, normalize and flipVertically take that lock themselves, since the
    envelope editor calls them without it. Callers run Update() after changing
    points directly.

    Persistence: the envelope state stream (the content of the envelope editor's
    state files and of the envelope chunk), a chunk, and an XML form.
*/
class Env
{
public:
    /** Three point indices the envelope view marks with "D", "L" and "S"; -1 means
        none. Insertions and deletions of points move them. */
    struct TMEnvPointNums
    {
        int32_t decayPoint = 1;
        int32_t loopPoint = -1;
        int32_t sustainPoint = 2;
    };

    /** The only family of envelope the system makes; a stream of another kind is refused. */
    static constexpr int32_t defaultKind = 1;
    /** The version the writer writes; readers accept 0 to this. */
    static constexpr int32_t streamVersion = 3;
    /** Bytes of the stream: header, each point, settings block. */
    static constexpr int streamHeaderSize = 12;
    static constexpr int streamPointSize = 24;
    static constexpr int streamSettingsSize = 20;
    /** The most points a stream may carry. Hand-drawn envelopes have tens of points;
        a recorded automation line a few thousand. Anything above this is taken for
        a damaged stream rather than let a file make millions of points. */
    static constexpr int maxStreamPoints = 100000;

    /** The envelope state file extension written; files with legacyFileExtension are read too. */
    static constexpr const char* fileExtension = ".rnv";
    static constexpr const char* legacyFileExtension = ".fnv";
    /** Wildcard for file choosers: both extensions. */
    static constexpr const char* fileWildcard = "*.rnv;*.fnv";

    /** The default envelope: a smooth rise from 0 at time 0 to 1 at 4 quarter notes.
        The lock is the owner's (not owned; may be null). */
    explicit Env (juce::CriticalSection* ownerLock);

    /** A default envelope without a lock that takes the other's points, option
        flags, option value and markers. */
    Env (const Env& other);

    /** Copies the points (derived values included), the option flags, the option
        value and the markers, under this envelope's lock. Kind, lock, colour, time
        base, level offset, clamp settings and runtime flags stay. */
    Env& operator= (const Env& other);

    virtual ~Env();

    //==============================================================================
    int getNumPoints() const noexcept                           { return points.size(); }
    /** The first point of the contiguous array (null without points); valid until the
        point count changes. */
    EnvPoint* getData() noexcept                                { return points.isEmpty() ? nullptr : points.getRawDataPointer(); }
    const EnvPoint* getData() const noexcept                    { return points.isEmpty() ? nullptr : points.getRawDataPointer(); }
    juce::CriticalSection* getCriticalSection() const noexcept  { return lock; }

    /** Appends default points or removes points from the end until there are n
        (0 or less removes all). No Update. */
    void setNumPoints (int n);

    /** Inserts a copy of the point at the index (appends for an index outside the
        array), moves the markers and runs Update. Unless leaveNext is set, the point
        after it then loses the inserted duration so that it keeps its absolute time. */
    void insertPointAt (int index, const EnvPoint& point, bool leaveNext);
    /** Inserts a default point, moves the markers and runs Update. */
    void insertPointAt (int index);

    /** Removes the point (nothing for an index outside the points), moves the markers
        and gives its duration to the following point. No Update. */
    void deletePoint (int index);

    /** The highest level, never below 0. */
    float seekMaxY() const noexcept;
    /** Scales the levels so that the highest becomes 1 when it lies strictly between
        0 and 1. Takes the lock; no Update. */
    void normalize();
    /** Every level becomes 1 - level. Takes the lock; no Update. */
    void flipVertically();

    /** The absolute time of a point (sum of the durations up to it; the last point's
        time for an index past the end). */
    double Point_GetTime (int index) const noexcept;
    /** The point's level (plus its section position times amount, clamped when the
        clamp is on) minus the level offset; 0 for an index out of range. */
    double Point_GetLevel (int index, double amount) const noexcept;
    /** The shaped fraction at f along the segment ending at point i; 0 for a bad index. */
    double Point_ProcessCurve (int i, double f) const noexcept;
    /** The number of steps for the stair, smooth stair, pulse and wave modes; -1 for others. */
    int Point_GetTensionSteps (int i) const noexcept;

    /** The level at a position in quarter notes; 0 before 0 and after the last point.
        Called on the audio thread under the owner's lock. */
    double getLevelForPosition (double position) const noexcept;

    /** Recomputes every point's derived values and the runtime flags. */
    void Update() noexcept;

    //==============================================================================
    // The per-voice runtime. Called on the audio thread under the owner's lock, like
    // getLevelForPosition.

    /** Places the walk at the envelope's start: finished at once when the option
        value is 0 or there are no points. */
    void Params_Init (TMEnvParams& state) const noexcept;

    /** Advances the walk by step x timeBase quarter notes (scaled by the phase's
        speed) and returns the level there. While held the walk stops at the sustain
        point, or goes back to the point after the loop point when the loop lies
        before it; it stops at marked points while an arpeggio break is expected;
        reaching the last point any other way finishes it. A step that is not a
        positive finite number does not move the walk. */
    double Params_Process (TMEnvParams& state, double step) const noexcept;

    /** Lets go of the voice: the walk moves on to the segment after the sustain
        point, starting from the level it had, so the release continues without a
        jump. Without points after the sustain point the walk just runs on to the end. */
    void Params_Release (TMEnvParams& state) const noexcept;

    /** True while a marked point lies ahead of the held walk (counting the points
        the loop will come back to). */
    bool Params_ExpectingArpBreak (const TMEnvParams& state) const noexcept;

    //==============================================================================
    /** Writes the envelope state stream; false when the stream refused a write. */
    bool writeToStream (juce::OutputStream* stream) const;

    /** Reads an envelope state stream (versions 0 to 3) of this envelope's kind. The
        whole stream is checked before anything changes: another kind, a later
        version, a point count beyond maxStreamPoints or a stream that ends early give
        false and leave the envelope as it was. Levels, tensions and markers are
        brought into their ranges; an unknown mode byte is kept and shapes a flat
        segment. */
    bool loadFromStream (juce::InputStream* stream);

    /** The envelope chunk ("Env": version, data); the caller owns it. */
    Chunk* createChunk() const;
    /** Loads the stream held by the chunk's "data"; false (envelope unchanged) when the
        chunk or its stream is refused. */
    bool restoreFromChunk (Chunk* chunk);

    /** An element "Env" with the state stream as spaced hexadecimal bytes in "data";
        the caller owns it. */
    juce::XmlElement* createXml() const;
    bool restoreFromXml (const juce::XmlElement& xml);

    /** True for a file named like an envelope state file (".rnv" or ".fnv"). */
    static bool isEnvelopeStateFile (const juce::File& file);
    /** Writes the state stream to the file with its extension set to fileExtension,
        replacing an existing file only once the new one is fully written. */
    bool saveToFile (const juce::File& file) const;
    /** Loads an envelope state file (".rnv" or ".fnv"); false for another extension,
        an unreadable file or a refused stream. */
    bool loadFromFile (const juce::File& file);

    //==============================================================================
    juce::Colour colour { (juce::uint8) 250, (juce::uint8) 181, (juce::uint8) 111 };

private:
    juce::CriticalSection* lock;

public:
    double timeBase = 1.0;          // per-voice runtime only: quarter notes per unit of step
    double levelOffset = 0.0;       // subtracted by Point_GetLevel
    bool clamp = false;             // with an amount, Point_GetLevel clamps to clampLow..clampHigh
    bool optionFlags[4] = { false, false, false, false };
    int32_t optionValue = 1;
    TMEnvPointNums markers;
    int32_t kind = defaultKind;
    double clampLow = 0.0;
    double clampHigh = 0.0;
    /** Derived by Update for the per-voice runtime: [0] the sustain point lies at or
        before the loop point, [1] a marked point lies at or before the sustain point
        (and [0] is off), [2] the sustain point is not the last point. */
    bool runtimeFlags[3] = { false, false, false };

protected:
    juce::Array<EnvPoint> points;

private:
    void moveMarkersForInsertion (int index) noexcept;
    void updateSectionsAndRuntimeFlags() noexcept;
    void computeSmoothTangents (int i) noexcept;

    JUCE_LEAK_DETECTOR (Env)
};

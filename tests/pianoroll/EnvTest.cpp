/*
 * These tests pin the envelope's whole life: editing its points, storing and reading it as a
 * stream, chunk, XML or file, shaping the curve of a segment, and walking a voice through it. A
 * point holds the time since the one before it and the level reached there, so times are sums of
 * durations. Changes made directly to points or markers take effect in the derived values after
 * Update, so the helpers call it last. Serialised bytes serve throughout as a fingerprint for
 * "same state". The last tests cover a separate cyclic shape that shares the tension curve.
 */
#include "audio/env/Env.h"

#include "misc/Chunk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <initializer_list>
#include <thread>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;

    // Returns the stored form, which the tests compare as one value. It covers points, flags,
    // option value and markers, but not the colour or the level offset, so those need checks of
    // their own.
    Bytes streamOf (const Env& env)
    {
        juce::MemoryOutputStream out;
        // The non-fatal check is needed here: a fatal one returns without a value, which does not
        // compile in a function that returns something.
        EXPECT_TRUE (env.writeToStream (&out));
        auto* data = static_cast<const uint8_t*> (out.getData());
        // The pointer belongs to the output stream, so the bytes are copied out before the stream
        // goes.
        return Bytes (data, data + out.getDataSize());
    }

    /** Builds little-endian streams by hand, field by field. */
    struct StreamBuilder
    {
        // The calls append to this in the order in which they are chained, so a chain reads like
        // the layout it builds.
        Bytes bytes;

        StreamBuilder& u8 (uint8_t v)      { bytes.push_back (v); return *this; }
        StreamBuilder& i32 (int32_t v)     { return raw (&v, 4); }
        StreamBuilder& f32 (float v)       { return raw (&v, 4); }
        StreamBuilder& f64 (double v)      { return raw (&v, 8); }
        StreamBuilder& zeros (int n)       { bytes.insert (bytes.end(), (size_t) n, 0); return *this; }

        StreamBuilder& raw (const void* v, size_t n)
        {
            // The build machines are little-endian; assert it rather than hide it.
            static_assert (juce::ByteOrder::isBigEndian() == false, "little-endian host expected");
            auto* p = static_cast<const uint8_t*> (v);
            bytes.insert (bytes.end(), p, p + n);
            return *this;
        }

        /** A version-3 point record. */
        StreamBuilder& point (double duration, double level, float tension, uint8_t mode, uint8_t marker = 0, uint8_t second = 0)
        {
            // A record takes 24 bytes: 8 + 8 + 4 for the numbers, then four single bytes of which
            // the last is 0.
            return f64 (duration).f64 (level).f32 (tension).u8 (mode).u8 (marker).u8 (second).u8 (0);
        }

        /** The settings block: flags, padding, option value, decay, loop, sustain byte. */
        StreamBuilder& settings (std::initializer_list<uint8_t> flags, int32_t value, int32_t decay, int32_t loop, uint8_t sustain)
        {
            // With four flags the block takes 20 bytes: 4 + 3 + 3 * 4 + 1. Together with the
            // 12-byte header, a stream of n points is 32 + 24 * n bytes long.
            for (auto f : flags) u8 (f);
            return zeros (3).i32 (value).i32 (decay).i32 (loop).u8 (sustain);
        }
    };

    bool load (Env& env, const Bytes& bytes)
    {
        // The last argument tells the stream not to copy, so it reads straight from the vector,
        // which lives through the call.
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        return env.loadFromStream (&in);
    }

    /** Two points from level 0 to level 1 over one quarter note, the second shaped as asked. */
    Env segment (int mode, float tension)
    {
        // A new envelope already has the two points wanted here, at levels 0 and 1. The code below
        // shortens the second from 4 to 1, so that position and share of the segment are the same
        // number.
        Env env (nullptr);
        auto* p = env.getData();
        p[1].duration = 1.0;
        p[1].mode = (uint8_t) mode;
        p[1].tension = tension;
        // The curve's parameters are derived from mode and tension in this call. Without it, the
        // segment would keep those of a new envelope.
        env.Update();
        return env;
    }

    Env withPoints (std::initializer_list<std::pair<double, float>> durationsAndLevels, int mode = EnvPointMode::smooth, float tension = 0.5f)
    {
        Env env (nullptr);
        // The count may trim or extend the two points a new envelope has. The loop then sets the
        // same four fields on each point, so none of them depends on which of the two happened.
        env.setNumPoints ((int) durationsAndLevels.size());
        int k = 0;
        for (auto [duration, level] : durationsAndLevels)
        {
            auto& p = env.getData()[k++];
            p.duration = duration;
            p.level = level;
            p.mode = (uint8_t) mode;
            p.tension = tension;
        }
        // Comes after the loop because a smooth point's tangents depend on its neighbours, which
        // all have to be in place.
        env.Update();
        return env;
    }

    // Comparing the list as a whole checks the number of points along with their durations.
    std::vector<double> durationsOf (const Env& env)
    {
        std::vector<double> result;
        for (int k = 0; k < env.getNumPoints(); ++k)
            result.push_back (env.getData()[k].duration);
        return result;
    }

    void expectMarkers (const Env& env, int decay, int loop, int sustain)
    {
        EXPECT_EQ (env.markers.decayPoint, decay);
        EXPECT_EQ (env.markers.loopPoint, loop);
        EXPECT_EQ (env.markers.sustainPoint, sustain);
    }

    //==============================================================================
    TEST (Env, NewEnvelopeRisesSmoothlyFromZeroToOneOverFourQuarterNotes)
    {
        juce::CriticalSection ownerLock;
        Env env (&ownerLock);

        ASSERT_EQ (env.getNumPoints(), 2);
        EXPECT_EQ (env.getCriticalSection(), &ownerLock);
        EXPECT_EQ (env.kind, 1);
        EXPECT_EQ (env.colour, juce::Colour ((juce::uint8) 250, (juce::uint8) 181, (juce::uint8) 111));
        expectMarkers (env, 1, -1, 2);

        const auto* p = env.getData();
        EXPECT_EQ (p[0].duration, 0.0);   EXPECT_EQ (p[0].level, 0.0f);   EXPECT_EQ (p[0].mode, EnvPointMode::smooth);
        EXPECT_EQ (p[1].duration, 4.0);   EXPECT_EQ (p[1].level, 1.0f);   EXPECT_EQ (p[1].mode, EnvPointMode::smooth);
        EXPECT_EQ (p[0].tension, 0.5f);   EXPECT_EQ (p[1].tension, 0.5f);
        // Alpha and beta are the end and start tangents, both flat here as there is no neighbour
        // beyond either end. Gamma takes the tension, the share of the straight line in the mix.
        EXPECT_EQ (p[1].alpha, 0.0f);     EXPECT_EQ (p[1].beta, 0.0f);    EXPECT_EQ (p[1].gamma, 0.5f);

        // With tension 0.5 the level is halfway between a straight line and a cubic. At position 1
        // of 4 these give 0.25 and 0.15625, so 0.203125. The last point's own time, 4.0, still
        // belongs to the envelope; a position after it or below 0 gives 0.
        const std::pair<double, double> levels[] = {
            { 0.0, 0.0 }, { 1.0, 0.203125 }, { 2.0, 0.5 }, { 3.0, 0.796875 }, { 4.0, 1.0 }, { 4.0001, 0.0 }, { -1.0, 0.0 }
        };
        for (auto [position, level] : levels)
            EXPECT_DOUBLE_EQ (env.getLevelForPosition (position), level) << "at " << position;
    }

    TEST (Env, PointConstructorDefaults)
    {
        // The defaults differ from those of a new envelope's two points: mode singleCurve and
        // duration 1. The point clears its tension slots, while a TTensionParams on its own starts
        // with 1 in p0.
        const EnvPoint p;
        EXPECT_EQ (p.duration, 1.0);
        EXPECT_EQ (p.level, 1.0f);
        EXPECT_EQ (p.tension, 0.5f);
        EXPECT_EQ (p.mode, EnvPointMode::singleCurve);
        EXPECT_EQ (p.marker, 0);
        EXPECT_EQ (p.secondMark, 0);
        EXPECT_EQ (p.signMark, 0.0f);
        EXPECT_EQ (p.tensionParams.p0, 0.0f);
    }

    //==============================================================================
    TEST (Env, DeletingAPointGivesItsDurationToTheNext)
    {
        auto env = withPoints ({ { 0.0, 0.0f }, { 1.0, 0.5f }, { 2.0, 1.0f } });
        // Removing a point must not move the later ones in time, so the next takes over the
        // duration: 1 + 2 = 3.
        env.deletePoint (1);
        EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 3.0 }));
        EXPECT_EQ (env.Point_GetTime (1), 3.0);

        // Indices outside the points change nothing.
        env.deletePoint (5);
        env.deletePoint (-1);
        EXPECT_EQ (env.getNumPoints(), 2);
    }

    TEST (Env, InsertionKeepsTheFollowingPointsTimeUnlessAskedToLeaveIt)
    {
        auto env = withPoints ({ { 0.0, 0.0f }, { 4.0, 1.0f } });
        EnvPoint inserted;
        inserted.duration = 1.5;

        // With false, the time inserted is taken from the point that follows: 4 - 1.5 leaves 2.5,
        // and the last point stays at time 4.
        env.insertPointAt (1, inserted, false);
        EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 1.5, 2.5 }));

        // With true, the following point keeps its 1.5, so the later points move and the total
        // grows from 4 to 5.5.
        env.insertPointAt (1, inserted, true);
        EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 1.5, 1.5, 2.5 }));

        // A following point shorter than the insertion ends at duration 0, never below.
        inserted.duration = 10.0;
        // 2.5 - 10 would be negative, so the duration stops at 0 and the end of the envelope moves
        // back in time after all.
        env.insertPointAt (3, inserted, false);
        EXPECT_EQ (durationsOf (env).back(), 0.0);

        // An index outside the points appends.
        const int before = env.getNumPoints();
        env.insertPointAt (99, inserted, false);
        // Called without a point, the insertion uses a default one, whose duration of 1 is what
        // the last check looks for.
        env.insertPointAt (-3);
        EXPECT_EQ (env.getNumPoints(), before + 2);
        EXPECT_EQ (env.getData()[before + 1].duration, 1.0);
    }

    TEST (Env, MarkersFollowInsertionsAndDeletions)
    {
        struct Case { bool insert; int index; int decay, loop, sustain; };
        // The start is decay 1, loop -1 and sustain 2 on three points. Markers at or above the
        // index move with the change: inserting at 1 makes 1 and 2 into 2 and 3, while inserting
        // at 3 touches nothing. Deleting a marked point moves its marker to the one before, as in
        // deleting 2, where sustain goes from 2 to 1.
        const Case cases[] = {
            { true, 1,  2, -1, 3 },
            { true, 0,  2, -1, 3 },   // markers above 0 move, 0 and -1 stay
            { true, 3,  1, -1, 2 },
            { false, 0, 0, -1, 1 },
            { false, 1, 0, -1, 1 },
            { false, 2, 1, -1, 1 },
        };

        for (const auto& c : cases)
        {
            auto env = withPoints ({ { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 1.0f } });
            if (c.insert) env.insertPointAt (c.index, EnvPoint(), true);
            else          env.deletePoint (c.index);
            SCOPED_TRACE (juce::String (c.insert ? "insert at " : "delete at ") + juce::String (c.index));
            expectMarkers (env, c.decay, c.loop, c.sustain);
        }

        auto env = withPoints ({ { 0.0, 0.0f }, { 1.0, 0.5f } });
        // Puts two markers on point 0 to show that they stay there when a point is inserted in
        // front, while the loop marker moves from 1 to 2.
        env.markers = { 0, 1, 0 };
        env.insertPointAt (0);
        expectMarkers (env, 0, 2, 0);
    }

    TEST (Env, SetNumPointsAppendsDefaultPointsAndTrims)
    {
        Env env (nullptr);
        env.setNumPoints (4);
        ASSERT_EQ (env.getNumPoints(), 4);
        EXPECT_EQ (env.getData()[3].duration, 1.0);
        EXPECT_EQ (env.getData()[3].mode, EnvPointMode::singleCurve);
        // Growing leaves the existing points alone: the second still has the duration 4 of a new
        // envelope.
        EXPECT_EQ (env.getData()[1].duration, 4.0);

        env.setNumPoints (1);
        EXPECT_EQ (env.getNumPoints(), 1);
        // A negative count is treated as 0. The point data is then a null pointer, so callers have
        // to look at the count before they use it.
        env.setNumPoints (-2);
        EXPECT_EQ (env.getNumPoints(), 0);
        EXPECT_EQ (env.getData(), nullptr);
        // The queries below have no points to read and answer 0 instead, whatever the position or
        // index.
        EXPECT_EQ (env.seekMaxY(), 0.0f);
        EXPECT_EQ (env.getLevelForPosition (0.0), 0.0);
        EXPECT_EQ (env.Point_GetTime (3), 0.0);
    }

    TEST (Env, NormalizeScalesOnlyWhenTheHighestLevelIsBetweenZeroAndOne)
    {
        struct Case { float a, b, expectedA, expectedB; };
        // The factor is 1 over the highest level: 1 / 0.5 = 2 takes 0.2 to 0.4. A highest level of
        // 1 needs no change, and one of 0 would mean a division by 0, so that envelope is left
        // alone.
        const Case cases[] = {
            { 0.2f, 0.5f, 0.4f, 1.0f },
            { 0.0f, 1.0f, 0.0f, 1.0f },
            { 0.0f, 0.0f, 0.0f, 0.0f },
        };

        for (const auto& c : cases)
        {
            auto env = withPoints ({ { 0.0, c.a }, { 1.0, c.b } });
            env.normalize();
            EXPECT_FLOAT_EQ (env.getData()[0].level, c.expectedA);
            EXPECT_FLOAT_EQ (env.getData()[1].level, c.expectedB);
        }

        auto env = withPoints ({ { 0.0, 0.25f }, { 1.0, 1.0f } });
        // Each level becomes 1 minus itself, so the highest is now the former 0.25, as 0.75.
        env.flipVertically();
        EXPECT_EQ (env.getData()[0].level, 0.75f);
        EXPECT_EQ (env.getData()[1].level, 0.0f);
        EXPECT_EQ (env.seekMaxY(), 0.75f);
    }

    TEST (Env, CopyTakesPointsFlagsValueAndMarkersButNotTheLockOrSettings)
    {
        juce::CriticalSection ownerLock;
        // The fields below are moved away from their defaults, so that a member which was not
        // copied shows up as a difference.
        Env original (&ownerLock);
        original.insertPointAt (1, EnvPoint(), false);
        original.getData()[1].marker = 3;
        original.optionFlags[2] = true;
        original.optionValue = 9;
        original.markers = { 2, 0, 1 };
        original.colour = juce::Colours::red;
        original.levelOffset = 0.25;
        original.kind = 1;

        const Env copy (original);
        // A copy starts without a lock, since the lock belongs to the owner of the original.
        // Whoever shares the copy between threads has to give it one.
        EXPECT_EQ (copy.getCriticalSection(), nullptr);
        EXPECT_EQ (streamOf (copy), streamOf (original));
        // Derived values travel with the points, so a copy can be evaluated without calling Update
        // first.
        EXPECT_EQ (copy.getData()[1].alpha, original.getData()[1].alpha);
        // Colour and level offset come out as in a new envelope, not as in the original.
        EXPECT_EQ (copy.colour, Env (nullptr).colour);
        EXPECT_EQ (copy.levelOffset, 0.0);
        EXPECT_EQ (copy.kind, 1);

        Env target (&ownerLock);
        target.timeBase = 2.0;
        // Assignment replaces the contents but keeps the target's own lock and time base, so an
        // envelope in use stays protected by the same lock.
        target = original;
        EXPECT_EQ (target.getCriticalSection(), &ownerLock);
        EXPECT_EQ (target.timeBase, 2.0);
        EXPECT_EQ (target.getNumPoints(), 3);

        const Env& sameEnvelope = target;
        // Assigning an envelope to itself must not clear the points before they have been read.
        target = sameEnvelope;
        EXPECT_EQ (target.getNumPoints(), 3);
    }

    // The editor calls these without the owner's lock while the audio thread reads.
    TEST (Env, EditorOperationsWaitForTheOwnersLock)
    {
        using Operation = void (*) (Env&, const Env&);
        // The lambdas capture nothing, so they convert to plain function pointers and fit in one
        // array. Each receives the shared envelope and a source that two of them use.
        const Operation operations[] = {
            [] (Env& env, const Env&)      { env.normalize(); },
            [] (Env& env, const Env&)      { env.flipVertically(); },
            [] (Env& env, const Env& from) { env = from; },
            [] (Env& env, const Env& from) { juce::MemoryOutputStream s; from.writeToStream (&s);
                                             // Writes the source, which has no lock, and then
                                             // loads the shared envelope from those bytes; waiting
                                             // can come from the load alone.
                                             juce::MemoryInputStream in (s.getData(), s.getDataSize(), false);
                                             env.loadFromStream (&in); },
        };

        for (auto operation : operations)
        {
            juce::CriticalSection ownerLock;
            auto env = withPoints ({ { 0.0, 0.0f }, { 1.0, 0.5f } });
            Env shared (&ownerLock);
            // The contents are assigned instead of building the envelope as a copy, because a copy
            // would have no lock to wait for.
            shared = env;
            const auto source = withPoints ({ { 0.0, 0.1f }, { 1.0, 0.2f }, { 1.0, 0.3f } });
            const auto before = streamOf (shared);
            std::atomic<bool> done { false };

            // Declared outside the block so that it can be joined after the lock is released.
            // Joining while the lock is held would wait forever.
            std::thread editor;
            {
                const juce::ScopedLock audioThreadReading (ownerLock);
                editor = std::thread ([&] { operation (shared, source); done = true; });
                // Gives the other thread time to start and reach the lock. An operation that
                // ignored the lock would be done well within this time and fail the next check.
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
                EXPECT_FALSE (done.load());
                // JUCE's critical section can be entered again by the thread that holds it, so
                // writing the stream here cannot block on the lock.
                EXPECT_EQ (streamOf (shared), before);
            }
            editor.join();
            EXPECT_TRUE (done.load());
            // Each operation changes the contents when it gets through: normalising, for example,
            // lifts 0.5 to 1. So the waiting is followed by the work and not by a silent return.
            EXPECT_NE (streamOf (shared), before);
        }
    }

    //==============================================================================
    TEST (EnvStream, DefaultEnvelopeWritesTheEightyByteLayout)
    {
        // Eighty bytes: 12 for the header, 2 * 24 for the points and 20 for the settings. The
        // header holds the kind 1, the version 3 and the count 2. The test spells the bytes out,
        // so that a change in the writer and a matching one in the reader cannot hide each other.
        const Bytes expected = {
            0x01, 0x00, 0x00, 0x00,  0x03, 0x00, 0x00, 0x00,  0x02, 0x00, 0x00, 0x00,
            // point 0: duration 0, level 0, tension 0.5, smooth
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x00, 0x00, 0x00, 0x3f,  0x0a, 0x00, 0x00, 0x00,
            // point 1: duration 4, level 1, tension 0.5, smooth
            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x40,  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0, 0x3f,
            0x00, 0x00, 0x00, 0x3f,  0x0a, 0x00, 0x00, 0x00,
            // flags, padding, option value 1, decay 1, loop -1, sustain 2
            0x00, 0x00, 0x00, 0x00,  0x00, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,  0x01, 0x00, 0x00, 0x00,
            0xff, 0xff, 0xff, 0xff,  0x02
        };

        EXPECT_EQ (streamOf (Env (nullptr)), expected);
    }

    TEST (EnvStream, SettingsBlockKeepsItsOffsetsAndOnlyTheSustainLowByte)
    {
        Env env (nullptr);
        env.setNumPoints (1);
        auto& p = env.getData()[0];
        // The fields get values that differ from one another, so that two which traded places
        // would show in the bytes.
        p.duration = 0.5; p.level = 0.25f; p.tension = -1.0f; p.mode = EnvPointMode::pulse; p.marker = 2; p.secondMark = 7;
        env.optionFlags[0] = true;
        env.optionFlags[3] = true;
        env.optionValue = 0x01020304;
        // The sustain marker is stored in a single byte: 0x107 is written as 0x07, while decay and
        // loop keep their four bytes.
        env.markers = { 5, 6, 0x107 };

        const Bytes expected = StreamBuilder()
            .i32 (1).i32 (3).i32 (1)
            .point (0.5, 0.25, -1.0f, EnvPointMode::pulse, 2, 7)
            .settings ({ 1, 0, 0, 1 }, 0x01020304, 5, 6, 0x07).bytes;

        // One point makes 12 + 24 + 20 bytes. The fatal check stops the test if the hand-built
        // stream itself is wrong, before it is compared with the writer's.
        ASSERT_EQ (expected.size(), 56u);
        EXPECT_EQ (streamOf (env), expected);
    }

    TEST (EnvStream, LoadingGivesBackPointsFlagsValueAndMarkers)
    {
        Env original (nullptr);
        original.insertPointAt (1, EnvPoint(), false);
        auto* p = original.getData();
        p[1].level = 0.3f; p[1].mode = EnvPointMode::doubleCurve3; p[1].tension = -0.25f; p[1].marker = 1; p[1].secondMark = 200;
        original.optionFlags[1] = true;
        original.optionValue = 0;
        original.markers = { 0, 1, 2 };
        // Needed because the fields were set directly: the derived values compared below have to
        // match the points as they are now.
        original.Update();

        Env loaded (nullptr);
        ASSERT_TRUE (load (loaded, streamOf (original)));
        EXPECT_EQ (streamOf (loaded), streamOf (original));

        for (int k = 0; k < 3; ++k)
        {
            // Neither value is in the stream, so equality here proves that loading works them out
            // again.
            EXPECT_EQ (loaded.getData()[k].alpha, original.getData()[k].alpha);
            EXPECT_EQ (loaded.getData()[k].signMark, original.getData()[k].signMark);
        }
    }

    TEST (EnvStream, OldVersionsAreRead)
    {
        // Version 0: float duration and level, the tension alone; mode and marks reset.
        const Bytes version0 = StreamBuilder().i32 (1).i32 (0).i32 (1)
            .f32 (2.0f).f32 (0.75f).f32 (-0.5f)
            .settings ({ 0, 1, 0, 0 }, 3, 0, -1, 0).bytes;
        // Version 0 stores 12 bytes per point instead of 24: 12 + 12 + 20 = 44.
        ASSERT_EQ (version0.size(), 44u);

        Env env (nullptr);
        // The old layout has no place for mode and marker. Setting both beforehand shows that the
        // loader resets them instead of leaving what was there.
        env.getData()[0].mode = EnvPointMode::wave;
        env.getData()[0].marker = 1;
        ASSERT_TRUE (load (env, version0));
        // The count comes from the stream, so the two points of the new envelope shrink to one.
        ASSERT_EQ (env.getNumPoints(), 1);
        const auto& p = env.getData()[0];
        EXPECT_EQ (p.duration, 2.0);
        EXPECT_EQ (p.level, 0.75f);
        EXPECT_EQ (p.tension, -0.5f);
        EXPECT_EQ (p.mode, EnvPointMode::singleCurve);
        EXPECT_EQ (p.marker, 0);
        EXPECT_TRUE (env.optionFlags[1]);
        EXPECT_EQ (env.optionValue, 3);
        expectMarkers (env, 0, -1, 0);

        // Version 1: float duration and level, then the full 8-byte tail.
        const Bytes version1 = StreamBuilder().i32 (1).i32 (1).i32 (1)
            .f32 (1.0f).f32 (0.5f).f32 (0.25f).u8 (EnvPointMode::hold).u8 (3).u8 (4).u8 (0)
            .settings ({ 0, 0, 0, 0 }, 1, 1, -1, 2).bytes;
        ASSERT_TRUE (load (env, version1));
        // Mode and both marks are in the file from version 1 on, so they are read and not reset.
        EXPECT_EQ (env.getData()[0].mode, EnvPointMode::hold);
        EXPECT_EQ (env.getData()[0].marker, 3);
        EXPECT_EQ (env.getData()[0].secondMark, 4);

        // Version 2 has the version-3 layout.
        auto version2 = streamOf (Env (nullptr));
        // Byte 4 is the low byte of the version number.
        version2[4] = 2;
        ASSERT_TRUE (load (env, version2));
        // What is written back carries version 3 again, whichever version was read.
        EXPECT_EQ (streamOf (env), streamOf (Env (nullptr)));
    }

    TEST (EnvStream, RefusedStreamsLeaveTheEnvelopeUnchanged)
    {
        const auto good = streamOf (Env (nullptr));

        // Replaces four bytes of a good stream, so each case has exactly one wrong number. The
        // offsets are 0 for the kind, 4 for the version and 8 for the count.
        auto withInt = [&] (size_t offset, int32_t value)
        {
            auto bytes = good;
            std::memcpy (bytes.data() + offset, &value, 4);
            return bytes;
        };

        // The count is checked against two limits, the cap and the bytes that are really there.
        // Three points need 12 + 72 + 20 = 104 bytes where the stream has 80, so this case passes
        // the cap and is still refused.
        std::vector<std::pair<const char*, Bytes>> refused = {
            { "another kind",          withInt (0, 2) },
            { "a later version",       withInt (4, 4) },
            { "a negative version",    withInt (4, -1) },
            { "a negative count",      withInt (8, -1) },
            { "a count above the cap", withInt (8, Env::maxStreamPoints + 1) },
            { "a huge count",          withInt (8, 0x7fffffff) },
            { "more points than bytes", withInt (8, 3) },
        };

        // Cuts the stream at each length from 0 to 79, so the end falls once within or between all
        // of the fields, including just before the last byte.
        for (size_t length = 0; length < good.size(); ++length)
            refused.emplace_back ("a truncated stream", Bytes (good.begin(), good.begin() + (long) length));

        for (const auto& [what, bytes] : refused)
        {
            // Differs from the good stream in count, levels, mode and option value, so that even a
            // partly applied load would change the bytes.
            auto env = withPoints ({ { 0.0, 0.1f }, { 2.0, 0.9f }, { 1.0, 0.4f } }, EnvPointMode::stairs);
            env.optionValue = 5;
            const auto before = streamOf (env);

            EXPECT_FALSE (load (env, bytes)) << what << " (" << bytes.size() << " bytes)";
            EXPECT_EQ (streamOf (env), before) << what << " (" << bytes.size() << " bytes)";
        }

        // Another kind is refused after its first four bytes.
        const auto otherKind = withInt (0, 2);
        juce::MemoryInputStream in (otherKind.data(), otherKind.size(), false);
        Env env (nullptr);
        EXPECT_FALSE (env.loadFromStream (&in));
        // The reader stops after the kind, which leaves the rest of the stream to the caller.
        EXPECT_EQ (in.getPosition(), 4);
        EXPECT_FALSE (env.loadFromStream (nullptr));
    }

    TEST (EnvStream, OutOfRangeValuesAreBroughtIntoRange)
    {
        // Each point carries several bad numbers. NaN turns into 0 in all three number fields,
        // while other values go to the nearest end: level 1.5 to 1, tension 7 to 1 and -3 to -1,
        // duration -2 to 0, marker 9 to 3.
        const Bytes bytes = StreamBuilder().i32 (1).i32 (3).i32 (3)
            .point (std::nan (""), 1.5, 7.0f, EnvPointMode::singleCurve3, 9)
            .point (-2.0, std::nan (""), std::nanf (""), EnvPointMode::stairs)
            .point (1.0, -0.5, -3.0f, 200)
            .settings ({ 0, 5, 0, 0 }, -8, -100, 2000000, 0xff).bytes;

        Env env (nullptr);
        ASSERT_TRUE (load (env, bytes));
        const auto* p = env.getData();

        EXPECT_EQ (p[0].duration, 0.0);  EXPECT_EQ (p[0].level, 1.0f);  EXPECT_EQ (p[0].tension, 1.0f);  EXPECT_EQ (p[0].marker, 3);
        EXPECT_EQ (p[1].duration, 0.0);  EXPECT_EQ (p[1].level, 0.0f);  EXPECT_EQ (p[1].tension, 0.0f);
        EXPECT_EQ (p[2].level, 0.0f);    EXPECT_EQ (p[2].tension, -1.0f);
        EXPECT_EQ (p[2].mode, 200);      // kept as stored; it shapes nothing
        // A flag byte other than 0 counts as set, here 5.
        EXPECT_TRUE (env.optionFlags[1]);
        // The option value has no range of its own and is kept as it is, even when negative.
        EXPECT_EQ (env.optionValue, -8);
        // Decay and loop are held between -1, which stands for no marker, and the cap on points.
        // The markers may still lie beyond the three points that exist.
        expectMarkers (env, -1, Env::maxStreamPoints, 255);

        // The end of the matter is evaluation: no mix of repaired durations and the shapeless mode
        // 200 may yield NaN or infinity.
        for (double position : { 0.0, 0.5, 1.0, 1.5 })
            EXPECT_TRUE (std::isfinite (env.getLevelForPosition (position)));
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE (std::isfinite (env.Point_GetLevel (k, 1.0)));
    }

    TEST (EnvStream, SustainMarkerKeepsItsHighBitsOnLoad)
    {
        Env env (nullptr);
        // Loading replaces the low byte alone: 0x102 with a stored 0x05 becomes 0x105. The result
        // thus depends on what the envelope held before the load.
        env.markers.sustainPoint = 0x102;
        auto bytes = streamOf (Env (nullptr));
        bytes.back() = 0x05;
        ASSERT_TRUE (load (env, bytes));
        EXPECT_EQ (env.markers.sustainPoint, 0x105);
    }

    //==============================================================================
    TEST (EnvChunk, HoldsTheVersionAndTheStateStream)
    {
        Env original (nullptr);
        original.optionValue = 4;
        original.insertPointAt (1, EnvPoint(), false);

        // The caller owns the chunk that is returned, hence the unique_ptr.
        std::unique_ptr<Chunk> chunk (original.createChunk());
        ASSERT_NE (chunk, nullptr);
        EXPECT_EQ (chunk->getId(), 0u);
        EXPECT_STREQ (chunk->getName(), "Env");
        EXPECT_EQ (chunk->getNumItems(), 2u);
        EXPECT_STREQ (chunk->getItemName(), "version");
        // Reading an item moves on to the next one, so the order of these calls is the order of
        // the items in the chunk.
        EXPECT_EQ (chunk->getInt16(), 1);
        EXPECT_STREQ (chunk->getItemName(), "data");
        uint64_t size = 0;
        bool owned = false;
        auto* data = static_cast<const uint8_t*> (chunk->getBinary (size, owned));
        ASSERT_NE (data, nullptr);
        EXPECT_EQ (Bytes (data, data + size), streamOf (original));

        // Through a file's worth of bytes and back.
        juce::MemoryOutputStream written;
        // The writing is needed to show that the chunk's own format keeps the binary item whole,
        // not just the object in memory.
        ASSERT_TRUE (chunk->write (written));
        juce::MemoryInputStream in (written.getData(), written.getDataSize(), false);
        Chunk reread (0, "");
        ASSERT_TRUE (reread.read (in));

        Env restored (nullptr);
        EXPECT_TRUE (restored.restoreFromChunk (&reread));
        EXPECT_EQ (streamOf (restored), streamOf (original));
    }

    TEST (EnvChunk, RefusedContentLeavesTheEnvelopeAsItWas)
    {
        Env other (nullptr);
        // The kind is written at the front of the state stream, so the chunk below is well formed
        // and is refused for its contents.
        other.kind = 2;
        std::unique_ptr<Chunk> otherKind (other.createChunk());

        Chunk missingData (0, "Env");
        missingData.addInt16 ("version", 1);

        // Both items have the expected names but other types, so looking them up by name is not
        // enough.
        Chunk wrongTypes (0, "Env");
        wrongTypes.addString ("version", "x");
        wrongTypes.addInt32 ("data", 3);

        auto truncatedStream = streamOf (Env (nullptr));
        // The cut falls inside the second point, which runs from byte 36 to byte 60.
        truncatedStream.resize (50);
        Chunk truncated (0, "Env");
        truncated.addInt16 ("version", 7);
        truncated.addBinary ("data", truncatedStream.data(), truncatedStream.size(), true);

        // The cast gives the null pointer the same type as the others; without it, the list would
        // have no single element type. A null chunk counts as refused.
        for (Chunk* chunk : { otherKind.get(), &missingData, &wrongTypes, &truncated, (Chunk*) nullptr })
        {
            auto env = withPoints ({ { 0.0, 0.1f }, { 2.0, 0.9f }, { 1.0, 0.4f } });
            const auto before = streamOf (env);
            EXPECT_FALSE (env.restoreFromChunk (chunk));
            EXPECT_EQ (streamOf (env), before);
        }
    }

    TEST (EnvXml, DataIsTheStateStreamAsSpacedHex)
    {
        std::unique_ptr<juce::XmlElement> xml (Env (nullptr).createXml());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("Env"));
        // The bytes are written in stream order, two digits each with spaces between, so the text
        // begins with kind, version and count.
        EXPECT_TRUE (xml->getStringAttribute ("data").startsWith ("01 00 00 00 03 00 00 00 02 00 00 00 00"));
        EXPECT_TRUE (xml->getStringAttribute ("data").endsWith ("ff ff ff ff 02"));

        // One point at another level, so a restore that did nothing would be noticed.
        auto env = withPoints ({ { 0.0, 0.3f } });
        EXPECT_TRUE (env.restoreFromXml (*xml));
        EXPECT_EQ (streamOf (env), streamOf (Env (nullptr)));

        auto damaged = withPoints ({ { 0.0, 0.3f } });
        const auto before = streamOf (damaged);
        // Three ways to be wrong: "zz" is not hexadecimal, "100" does not fit in a byte, and the
        // last text is proper hex that ends after the version.
        for (auto text : { "01 00 00 00 zz", "01 00 00 00 100", "01 00 00 00 03 00 00 00" })
        {
            juce::XmlElement bad ("Env");
            bad.setAttribute ("data", text);
            EXPECT_FALSE (damaged.restoreFromXml (bad)) << text;
            EXPECT_EQ (streamOf (damaged), before);
        }
    }

    TEST (EnvFile, WritesRnvAndReadsBothExtensions)
    {
        // The random part of the name keeps runs at the same time from sharing a folder.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("rackmere-env-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory().wasOk());

        Env original (nullptr);
        original.optionValue = 12;
        original.insertPointAt (1, EnvPoint(), false);

        // The name is given without an extension; saving adds ".rnv", as the next lines check.
        EXPECT_TRUE (original.saveToFile (folder.getChildFile ("shape")));
        const auto written = folder.getChildFile ("shape.rnv");
        ASSERT_TRUE (written.existsAsFile());
        // Three points make 104 bytes. The file is the bare state stream, with nothing before or
        // after it.
        EXPECT_EQ (written.getSize(), 32 + 24 * 3);

        const auto legacy = folder.getChildFile ("shape.fnv");
        ASSERT_TRUE (written.copyFileTo (legacy));
        const auto upperCase = folder.getChildFile ("SHAPE.RNV");
        ASSERT_TRUE (written.copyFileTo (upperCase));
        // The contents are the same as in the files that load, so the extension alone gets this
        // one refused.
        const auto otherName = folder.getChildFile ("shape.txt");
        ASSERT_TRUE (written.copyFileTo (otherName));

        for (const auto& file : { written, legacy, upperCase })
        {
            Env loaded (nullptr);
            EXPECT_TRUE (Env::isEnvelopeStateFile (file));
            EXPECT_TRUE (loaded.loadFromFile (file)) << file.getFileName();
            EXPECT_EQ (streamOf (loaded), streamOf (original));
        }

        // One envelope goes through all the failing loads in turn. The comparison at the end then
        // shows that none of them left a trace.
        Env untouched (nullptr);
        EXPECT_FALSE (Env::isEnvelopeStateFile (otherName));
        EXPECT_FALSE (untouched.loadFromFile (otherName));
        EXPECT_FALSE (untouched.loadFromFile (folder.getChildFile ("missing.rnv")));

        const auto truncated = folder.getChildFile ("cut.rnv");
        // Of the 104 bytes 60 remain: the header and two of the three points.
        ASSERT_TRUE (truncated.replaceWithData (streamOf (original).data(), 60));
        EXPECT_FALSE (untouched.loadFromFile (truncated));
        EXPECT_EQ (streamOf (untouched), streamOf (Env (nullptr)));

        EXPECT_STREQ (Env::fileWildcard, "*.rnv;*.fnv");
        folder.deleteRecursively();
    }

    //==============================================================================
    TEST (EnvTension, CurveRunsFromZeroToOneAndInvertsBack)
    {
        // The tensions cover both signs, zero and extreme sizes, where a curve built from powers
        // or logarithms would lose precision first.
        for (float t : { -1000000.0f, -999.0f, -2.0f, -0.1f, 0.0f, 0.1f, 2.0f, 999.0f, 1000000.0f })
        {
            TTensionParams params;
            params.Tension_Init (t);
            EXPECT_NEAR (params.Tension_Process (0.0), 0.0, 1e-5) << t;
            EXPECT_NEAR (params.Tension_Process (1.0), 1.0, 1e-5) << t;

            for (double x : { 0.1, 0.5, 0.9 })
            {
                const double y = params.Tension_Process (x);
                EXPECT_GT (y, 0.0);
                EXPECT_LT (y, 1.0);
                // The sign decides the side: positive tension bends the curve above the diagonal,
                // negative below it, and zero gives back the input exactly.
                if (t > 0.0f) { EXPECT_GT (y, x); }
                if (t < 0.0f) { EXPECT_LT (y, x); }
                if (t == 0.0f) { EXPECT_EQ (y, x); }
                // The inverse runs on a value that has gone through the curve, so the tolerance is
                // wider than for the ends, to allow for the loss at steep tensions.
                EXPECT_NEAR (params.Tension_InvProcess (y), x, 1e-4) << t << " at " << x;
            }
        }

        TTensionParams fresh;
        EXPECT_EQ (fresh.p0, 1.0f);
        EXPECT_EQ (fresh.p1, 1.0f);
        EXPECT_FLOAT_EQ (fresh.p2, std::log (2.0f));

        // Minus zero has to take the zero branch. With it the curve is the identity in both
        // directions.
        fresh.Tension_Init (-0.0f);
        EXPECT_EQ (fresh.p1, 1.0f);  // a zero tension leaves the other slots
        EXPECT_EQ (fresh.Tension_InvProcess (0.3), 0.3);
    }

    TEST (EnvTension, Helpers)
    {
        // With a maximum of 1000000, the value at 0.5 is the square root of 1000001 less 1, about
        // 999.0005.
        EXPECT_NEAR (logVol (0.5f, 1000000.0f), 999.0005f, 0.01f);
        // The Abs variant works on the size and puts the sign back, so negative input gives the
        // mirrored value.
        EXPECT_NEAR (logVol_Abs (-0.5f, 1000000.0f), -999.0005f, 0.01f);
        EXPECT_EQ (logVol_Abs (0.0f, 1000000.0f), 0.0f);
        EXPECT_EQ (signOf (-3.0f), -1.0f);
        EXPECT_EQ (signOf (0.0f), 0.0f);
        EXPECT_EQ (signOf (0.1f), 1.0f);
        EXPECT_EQ (signOfNoZeroD (0.0), 1.0);
        EXPECT_EQ (signOfNoZeroD (-0.1), -1.0);
        // NaN fails the comparison with 0 and so lands on the negative side, while zero itself
        // counts as positive.
        EXPECT_EQ (signOfNoZeroD (std::nan ("")), -1.0);
        // Halves go upwards for both signs, so -0.5 becomes 0 and not -1.
        EXPECT_EQ (myround (2.5), 3);
        EXPECT_EQ (myround (-0.5), 0);
        EXPECT_EQ (myround (-0.51), -1);
        // A direct cast of NaN or of a number beyond the int range is undefined in C++, so these
        // inputs need answers of their own: 0 for NaN, the nearest int limit for the rest.
        EXPECT_EQ (myround (std::nan ("")), 0);
        EXPECT_EQ (myround (1e300), std::numeric_limits<int>::max());
        EXPECT_EQ (myround (-HUGE_VAL), std::numeric_limits<int>::min());
        // Slopes of opposite sign mean a peak or a dip, and the tangent there is flat so that the
        // curve does not overshoot. Equal slopes give that same slope.
        EXPECT_EQ (pchip_compute_d (1.0, -1.0, 1.0, 1.0), 0.0);
        EXPECT_EQ (pchip_compute_d (1.0, 1.0, 1.0, 1.0), 1.0);

        const float ramp[] = { 0.0f, 1.0f, 2.0f, 3.0f };
        // The position runs between the second and the third sample: on this ramp from 1 to 2, so
        // a quarter of the way is 1.25.
        EXPECT_NEAR (interpolate (ramp, 0.25), 1.25, 1e-9);
        const float step[] = { 0.0f, 0.0f, 1.0f, 1.0f };
        // The step 0.125 is exact in binary, so the loop really reaches t = 1.0.
        for (double t = 0.0; t <= 1.0; t += 0.125)
        {
            EXPECT_GE (interpolate (step, t), 0.0);
            EXPECT_LE (interpolate (step, t), 1.0);
        }

        EXPECT_STREQ (EnvPointMode::getName (EnvPointMode::singleCurve), "Single Curve");
        EXPECT_STREQ (EnvPointMode::getName (EnvPointMode::smoothStairs), "Smooth Stairs");
        EXPECT_STREQ (EnvPointMode::getName (EnvPointMode::doubleCurve3), "Double Curve3");
        // A number without a name gives an empty string and not a null pointer, so the result can
        // go straight into text.
        EXPECT_STREQ (EnvPointMode::getName (13), "");
    }

    TEST (EnvCurves, StepCounts)
    {
        struct Case { int mode; float tension; int steps; };
        // Stairs with tension 0 or above count one step more than the other stepped modes: 17
        // against 16 at 0.5, 1001 against 1000 at 0. Modes without steps answer -1, which is
        // different from the 0 steps of a stepped mode at full tension.
        const Case cases[] = {
            { EnvPointMode::smoothStairs, 0.0f, 1000 }, { EnvPointMode::stairs, 0.0f, 1001 },
            { EnvPointMode::pulse, 0.5f, 16 },          { EnvPointMode::wave, -0.5f, 16 },
            { EnvPointMode::stairs, 0.5f, 17 },         { EnvPointMode::stairs, -0.5f, 16 },
            { EnvPointMode::pulse, 1.0f, 0 },           { EnvPointMode::wave, -1.0f, 0 },
            { EnvPointMode::stairs, 1.0f, 1 },          { EnvPointMode::stairs, -1.0f, 0 },
            { EnvPointMode::singleCurve, 0.5f, -1 },    { EnvPointMode::smooth, 0.0f, -1 },
        };

        for (const auto& c : cases)
        {
            const auto env = segment (c.mode, c.tension);
            EXPECT_EQ (env.Point_GetTensionSteps (1), c.steps) << EnvPointMode::getName (c.mode) << " " << c.tension;
        }

        const auto env = segment (EnvPointMode::stairs, 0.5f);
        // An index outside the points gets the same -1 as a mode without steps.
        EXPECT_EQ (env.Point_GetTensionSteps (2), -1);
        // The point's own count leaves out the extra step that the envelope adds for stairs, 16
        // against 17.
        EXPECT_EQ (env.getData()[1].getTensionSteps(), 16);
    }

    TEST (EnvCurves, GoldenValues)
    {
        struct Case { int mode; float tension; double f; double shaped; double tolerance; };
        // Several values can be checked by hand. The double curve at 0.25 is half of the single
        // curve at 0.5: 0.9693 / 2. Stairs at tension 0.5 divide the segment into 18 parts and
        // count in seventeenths, so the middle gives 9 / 17 and the very end 18 / 17, above 1. At
        // -0.5 they begin at 1 / 18 and end at exactly 1.
        const Case cases[] = {
            { EnvPointMode::singleCurve, 0.5f, 0.5, 0.9693, 1e-4 },
            { EnvPointMode::singleCurve, -0.5f, 0.5, 0.0307, 1e-4 },
            { EnvPointMode::singleCurve, 0.0f, 0.5, 0.5, 0.0 },
            { EnvPointMode::doubleCurve, 0.5f, 0.25, 0.4847, 1e-4 },
            { EnvPointMode::hold, 0.5f, 1.0, 0.0, 0.0 },
            { EnvPointMode::stairs, 0.5f, 0.5, 9.0 / 17.0, 1e-6 },
            { EnvPointMode::stairs, 0.5f, 1.0, 18.0 / 17.0, 1e-6 },
            { EnvPointMode::stairs, -0.5f, 0.0, 1.0 / 18.0, 1e-6 },
            { EnvPointMode::stairs, -0.5f, 1.0, 1.0, 1e-6 },
            { EnvPointMode::smooth, 0.0f, 0.5, 0.5, 0.0 },
        };

        for (const auto& c : cases)
        {
            const auto env = segment (c.mode, c.tension);
            EXPECT_NEAR (env.Point_ProcessCurve (1, c.f), c.shaped, c.tolerance)
                << EnvPointMode::getName (c.mode) << " " << c.tension << " at " << c.f;
        }

        // The second half of a double curve is the first half turned about the middle, so mirrored
        // positions add up to 1.
        const auto doubleCurve = segment (EnvPointMode::doubleCurve, 0.5f);
        for (double f : { 0.1, 0.25, 0.4 })
            EXPECT_NEAR (doubleCurve.Point_ProcessCurve (1, f) + doubleCurve.Point_ProcessCurve (1, 1.0 - f), 1.0, 1e-6);

        // There is no segment for an index outside the points, and the shape is 0.
        EXPECT_EQ (doubleCurve.Point_ProcessCurve (2, 0.5), 0.0);
        EXPECT_EQ (doubleCurve.Point_ProcessCurve (-1, 0.5), 0.0);

        // Hold stays at the previous level through the point's own time.
        auto hold = segment (EnvPointMode::hold, 0.5f);
        EXPECT_EQ (hold.getLevelForPosition (1.0), 0.0);
    }

    TEST (EnvCurves, PulseAlternatesFromTheTensionsSide)
    {
        for (float tension : { 0.5f, -0.5f })
        {
            const auto env = segment (EnvPointMode::pulse, tension);
            // This is the length of one level, not of a low and high pair. The 34 parts are twice
            // the 16 steps plus one.
            const double period = 1.0 / env.getData()[1].tensionParams.p0;
            // Positive tension begins low and negative begins high; from there the level changes
            // with each part.
            const double first = tension >= 0.0f ? 0.0 : 1.0;
            EXPECT_EQ (env.getData()[1].tensionParams.p0, 34.0f);

            // Sampling a quarter of the way into a part stays clear of its borders, where rounding
            // could pick either side.
            for (int k = 0; k < 34; ++k)
                EXPECT_EQ (env.Point_ProcessCurve (1, (k + 0.25) * period), (k % 2 == 0) ? first : 1.0 - first)
                    << tension << " in step " << k;
        }
    }

    TEST (EnvCurves, EveryModeStaysFiniteAndInRange)
    {
        for (int mode = 0; mode < EnvPointMode::numModes; ++mode)
        {
            for (float tension : { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f })
            {
                const auto env = segment (mode, tension);
                const auto& p = env.getData()[1];
                SCOPED_TRACE (juce::String (EnvPointMode::getName (mode)) + " at tension " + juce::String (tension));

                const bool stairs = mode == EnvPointMode::stairs;
                // Stairs go beyond 1 at their end: with p0 at 18 the limit is 18 / 17. For
                // negative tension this is a loose upper bound.
                const double high = stairs ? (double) p.tensionParams.p0 / (p.tensionParams.p0 - 1.0f) : 1.0;
                // Negative stairs begin one step up: with p0 at 17 the lowest level is 1 / 18.
                const double low = stairs && tension < 0.0f ? 1.0 / (p.tensionParams.p0 + 1.0f) : 0.0;

                // Steps of 1 / 256 are exact, so both ends of the segment are really among the
                // samples.
                for (int k = 0; k <= 256; ++k)
                {
                    const double f = k / 256.0;
                    const double shaped = env.Point_ProcessCurve (1, f);
                    ASSERT_TRUE (std::isfinite (shaped)) << "at " << f;
                    ASSERT_GE (shaped, low - 1e-5) << "at " << f;
                    ASSERT_LE (shaped, high + 1e-5) << "at " << f;
                }

                // Three modes miss an end by design of their shape: hold stays at 0, pulse can
                // begin at 1, and stairs begin above 0 or end above 1.
                const bool reachesBothEnds = mode != EnvPointMode::hold && mode != EnvPointMode::pulse && ! stairs;
                if (reachesBothEnds)
                {
                    EXPECT_NEAR (env.Point_ProcessCurve (1, 0.0), 0.0, 1e-5);
                    EXPECT_NEAR (env.Point_ProcessCurve (1, 1.0), 1.0, 1e-5);
                }
            }
        }
    }

    TEST (EnvCurves, SmoothFollowsTheNeighbours)
    {
        // Rising through the middle point: start tangent 0, end tangent 1.
        const auto rising = withPoints ({ { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 1.0f } }, EnvPointMode::smooth, 0.0f);
        EXPECT_FLOAT_EQ (rising.getData()[1].beta, 0.0f);
        EXPECT_FLOAT_EQ (rising.getData()[1].alpha, 1.0f);
        // The cubic with tangents 0 and 1 gives 0.5 - 0.125 = 0.375 at the middle. The segment
        // rises by 0.5, so the level is 0.1875.
        EXPECT_DOUBLE_EQ (rising.getLevelForPosition (0.5), 0.1875);

        // A peak gets a flat tangent on both of its sides.
        const auto peak = withPoints ({ { 0.0, 0.0f }, { 1.0, 1.0f }, { 1.0, 0.0f } }, EnvPointMode::smooth, 0.0f);
        // The slope changes sign at the middle point. Alpha of the point and beta of the next
        // describe the same tangent seen from both segments, so both have to be 0.
        EXPECT_EQ (peak.getData()[1].alpha, 0.0f);
        EXPECT_EQ (peak.getData()[2].beta, 0.0f);

        // Equal levels: linear mark, constant level.
        const auto flat = withPoints ({ { 0.0, 0.4f }, { 2.0, 0.4f } }, EnvPointMode::smooth, 0.0f);
        EXPECT_EQ (flat.getData()[1].signMark, 2.0f);
        for (double x : { 0.0, 0.5, 1.3, 2.0 })
            EXPECT_FLOAT_EQ ((float) flat.getLevelForPosition (x), 0.4f);

        // Tension 1 is the straight line.
        const auto straight = withPoints ({ { 0.0, 0.0f }, { 1.0, 0.5f }, { 1.0, 1.0f } }, EnvPointMode::smooth, 1.0f);
        // A quarter of the way through a rise of 0.5 is 0.125, with the cubic's share down to
        // nothing.
        EXPECT_DOUBLE_EQ (straight.getLevelForPosition (0.25), 0.125);
    }

    TEST (EnvCurves, ZeroLengthFirstSegmentGivesItsPointsLevel)
    {
        for (int mode : { (int) EnvPointMode::smooth, (int) EnvPointMode::singleCurve, (int) EnvPointMode::stairs })
        {
            // The first point starts at time 2 and the second follows at once, so its segment has
            // no length to divide by. Up to and including that time the answer is the second
            // point's level.
            const auto env = withPoints ({ { 2.0, 0.2f }, { 0.0, 0.8f }, { 2.0, 0.4f } }, mode, 0.5f);
            for (double x : { 0.0, 1.0, 2.0 })
                EXPECT_EQ (env.getLevelForPosition (x), (double) 0.8f) << mode << " at " << x;
            // Position 3 is inside the last segment, whose smooth tangent also looks back at the
            // one without length.
            EXPECT_TRUE (std::isfinite (env.getLevelForPosition (3.0)));
        }
    }

    TEST (EnvCurves, SectionPositionsAndRuntimeFlags)
    {
        // Times 0, 1, 2, 4, 6; decay at 1, sustain at 2, no loop.
        auto env = withPoints ({ { 0.0, 0.0f }, { 1.0, 1.0f }, { 1.0, 0.5f }, { 2.0, 0.5f }, { 2.0, 0.0f } });
        env.getData()[2].marker = 1;
        env.Update();

        // The section positions fall from 1 to 0 at the decay point, rise to 1 at the sustain
        // point, and fall to 0 at the end. Point 3 at time 4 lies halfway between times 2 and 6,
        // hence 0.5.
        const float expected[] = { 1.0f, 0.0f, 1.0f, 0.5f, 0.0f };
        for (int k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ (env.getData()[k].sectionPosition, expected[k]) << k;

        // Flag 0 is off and flag 1 on without a loop point; the loop point set below turns both
        // round. Flag 2 is on here with point 2 marked.
        EXPECT_FALSE (env.runtimeFlags[0]);
        EXPECT_TRUE (env.runtimeFlags[1]);
        EXPECT_TRUE (env.runtimeFlags[2]);

        env.markers = { 1, 3, 2 };
        env.Update();
        EXPECT_TRUE (env.runtimeFlags[0]);
        EXPECT_FALSE (env.runtimeFlags[1]);

        // Markers far outside the points stay harmless.
        env.markers = { 1000, 500, 70000 };
        env.Update();
        EXPECT_FALSE (env.runtimeFlags[2]);

        env.markers = { 1, -1, 2 };
        env.Update();
        env.levelOffset = 0.25;
        // Point 3 has level 0.5 and section position 0.5. The amount times the section position is
        // added and the offset taken off: 0.5 + 0 - 0.25 = 0.25, and with amount 1 it is 0.5 + 0.5
        // - 0.25 = 0.75.
        EXPECT_DOUBLE_EQ (env.Point_GetLevel (3, 0.0), 0.25);
        EXPECT_DOUBLE_EQ (env.Point_GetLevel (3, 1.0), 0.75);
        env.clamp = true;
        env.clampLow = 0.0;
        env.clampHigh = 0.6;
        // The clamp acts before the offset is taken off: 1.0 is cut to 0.6, and 0.6 - 0.25 gives
        // 0.35. In the other order the result would be 0.6.
        EXPECT_DOUBLE_EQ (env.Point_GetLevel (3, 1.0), 0.35);
        EXPECT_EQ (env.Point_GetLevel (5, 0.0), 0.0);
        EXPECT_EQ (env.Point_GetLevel (-1, 0.0), 0.0);
    }

    //==============================================================================
    /** Straight segments, so every level of the walk can be checked by hand. */
    Env linearWalk (std::initializer_list<std::pair<double, float>> durationsAndLevels, Env::TMEnvPointNums markers)
    {
        // A single curve with tension 0 is the identity, which makes the segments straight.
        auto env = withPoints (durationsAndLevels, EnvPointMode::singleCurve, 0.0f);
        env.markers = markers;
        // The helper above has already updated once, but with other markers; section positions and
        // flags depend on them and have to be worked out anew.
        env.Update();
        return env;
    }

    TEST (EnvRuntime, WalksThePointsHoldsAtTheSustainPointAndReleases)
    {
        // Times 0, 1, 2, 4 at levels 0, 1, 0.5, 0; sustain at point 2.
        const auto env = linearWalk ({ { 0.0, 0.0f }, { 1.0, 1.0f }, { 1.0, 0.5f }, { 2.0, 0.0f } }, { 1, -1, 2 });

        TMEnvParams voice;
        // The voice holds the state of the walk and the envelope is const throughout, so several
        // voices can share one envelope.
        env.Params_Init (voice);
        EXPECT_FALSE (voice.finished);
        EXPECT_EQ (voice.level, 0.0);

        // The first four steps reach times 0.5, 1, 1.5 and 2. The step of 10 would run far past
        // the end, but the walk stops at the sustain point and drops the rest.
        const std::pair<double, double> held[] = { { 0.5, 0.5 }, { 0.5, 1.0 }, { 0.5, 0.75 }, { 0.5, 0.5 }, { 10.0, 0.5 } };
        for (auto [step, level] : held)
            EXPECT_DOUBLE_EQ (env.Params_Process (voice, step), level);

        EXPECT_FALSE (voice.finished);
        // Holding is not a phase of its own: the voice stays in attack until it is released.
        EXPECT_EQ (voice.phase, TMEnvParams::attack);

        env.Params_Release (voice);
        EXPECT_EQ (voice.phase, TMEnvParams::release);
        EXPECT_DOUBLE_EQ (voice.level, 0.5);
        // The release goes from 0.5 to 0 in 2 quarter notes, so one of them leaves 0.25.
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 1.0), 0.25);
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 1.0), 0.0);
        EXPECT_TRUE (voice.finished);
        // A finished voice can be processed further and keeps its last level.
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 1.0), 0.0);

        // The time base and the phase speeds scale the walk; a release before the
        // sustain point starts from the level reached and fades into the release.
        Env scaled (env);
        // The time base multiplies the step and a phase's speed divides it, so a larger speed
        // makes that phase slower. In the attack a step of 1 advances by 1 * 0.5 / 2 = 0.25; in
        // the release by 1 * 0.5 / 0.5 = 1, half of the last segment.
        scaled.timeBase = 0.5;
        TMEnvParams fast;
        fast.attackSpeed = 2.0;
        fast.releaseSpeed = 0.5;
        scaled.Params_Init (fast);
        EXPECT_DOUBLE_EQ (scaled.Params_Process (fast, 1.0), 0.25);
        EXPECT_DOUBLE_EQ (scaled.Params_Process (fast, 3.0), 1.0);
        scaled.Params_Release (fast);
        // The release begins at the level 1.0 reached at time 1, not at the sustain point's 0.5.
        // The fade then runs from 1.0 down to 0.
        EXPECT_DOUBLE_EQ (fast.level, 1.0);
        EXPECT_DOUBLE_EQ (scaled.Params_Process (fast, 1.0), 0.5);
        EXPECT_DOUBLE_EQ (scaled.Params_Process (fast, 1.0), 0.0);
        EXPECT_TRUE (fast.finished);

        // Steps that are not positive finite numbers leave the walk where it is.
        TMEnvParams still;
        env.Params_Init (still);
        env.Params_Process (still, 0.5);
        for (double step : { 0.0, -1.0, std::nan (""), HUGE_VAL })
            EXPECT_DOUBLE_EQ (env.Params_Process (still, step), 0.5) << step;

        // The amount moves the levels by the points' section positions.
        TMEnvParams moved;
        moved.amount = 1.0;
        env.Params_Init (moved);
        // The step lands exactly on point 2, so the walk and the direct query must agree there,
        // including the shift by the amount.
        EXPECT_DOUBLE_EQ (env.Params_Process (moved, 2.0), env.Point_GetLevel (2, 1.0));
    }

    TEST (EnvRuntime, LoopsBackWhileHeldAndReleasesWithoutAJump)
    {
        // Times 0..4 at levels 0, 1, 0.5, 1, 0; loop point 1, sustain point 3.
        const auto env = linearWalk ({ { 0.0, 0.0f }, { 1.0, 1.0f }, { 1.0, 0.5f }, { 1.0, 1.0f }, { 1.0, 0.0f } }, { 1, 1, 3 });

        TMEnvParams voice;
        env.Params_Init (voice);
        // A step of 3 ends right on the sustain point. The jump back comes with the next bit of
        // time, so the level is still that point's.
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 3.0), 1.0);

        // Back to the segment after the loop point, over and over.
        const double loopLevels[] = { 0.75, 0.5, 0.75, 1.0, 0.75 };
        for (double level : loopLevels)
            EXPECT_DOUBLE_EQ (env.Params_Process (voice, 0.5), level);
        EXPECT_EQ (voice.phase, TMEnvParams::loop);

        // A step of many whole passes lands where the passes leave it, at once.
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 1.0e12), 0.75);

        env.Params_Release (voice);
        // The voice was between points 1 and 2 and now heads for point 4, the one after the
        // sustain point, starting from its present level. Half of that segment leaves half of
        // 0.75.
        EXPECT_EQ (voice.point, 4);
        EXPECT_DOUBLE_EQ (voice.level, 0.75);
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 0.5), 0.375);
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 0.5), 0.0);
        EXPECT_TRUE (voice.finished);

        // A loop that takes no time holds at the sustain point instead of spinning.
        TMEnvParams stuck;
        // A speed of 0 divides the length of the loop down to nothing. Dividing the rest of the
        // step by that length, or stepping through it, would have no end.
        stuck.loopSpeed = 0.0;
        env.Params_Init (stuck);
        EXPECT_DOUBLE_EQ (env.Params_Process (stuck, 10.0), 1.0);
        EXPECT_EQ (stuck.point, 3);
        EXPECT_FALSE (stuck.finished);

        // With the sustain point last there is nothing to release into: the walk runs on to the end.
        const auto noRelease = linearWalk ({ { 0.0, 0.0f }, { 1.0, 1.0f }, { 1.0, 0.5f } }, { 1, -1, 2 });
        TMEnvParams tail;
        noRelease.Params_Init (tail);
        noRelease.Params_Process (tail, 0.5);
        noRelease.Params_Release (tail);
        EXPECT_DOUBLE_EQ (tail.level, 0.5);
        // The release changes nothing in the course: time 1.5 gives 0.75 on the way from 1 to 0.5,
        // and the next step passes the end at 0.5.
        EXPECT_DOUBLE_EQ (noRelease.Params_Process (tail, 1.0), 0.75);
        EXPECT_DOUBLE_EQ (noRelease.Params_Process (tail, 1.0), 0.5);
        EXPECT_TRUE (tail.finished);
    }

    TEST (EnvRuntime, NothingToWalkFinishesAtOnce)
    {
        auto off = linearWalk ({ { 0.0, 0.25f }, { 1.0, 1.0f } }, { 1, -1, 2 });
        // An option value of 0 switches the envelope off, though it still has its points and
        // markers.
        off.optionValue = 0;
        auto empty = linearWalk ({ { 0.0, 0.25f }, { 1.0, 1.0f } }, { 1, -1, 2 });
        empty.setNumPoints (0);

        for (const Env* env : { &off, &empty })
        {
            TMEnvParams voice;
            env->Params_Init (voice);
            // The starting level may differ between the two envelopes, so it is taken from the
            // voice. What counts is that processing and release both leave it alone.
            const double start = voice.level;
            EXPECT_TRUE (voice.finished);
            EXPECT_EQ (env->Params_Process (voice, 0.5), start);
            env->Params_Release (voice);
            EXPECT_EQ (voice.level, start);
            EXPECT_FALSE (env->Params_ExpectingArpBreak (voice));
        }

        off.optionValue = 1;
        TMEnvParams voice;
        off.Params_Init (voice);
        EXPECT_FALSE (voice.finished);
        // The same envelope walks once the value is 1: half of the way from 0.25 to 1 is 0.625.
        // The voice needs a new Params_Init, as the finished state belongs to the voice.
        EXPECT_DOUBLE_EQ (off.Params_Process (voice, 0.5), 0.625);
    }

    TEST (EnvRuntime, StopsAtMarkedPointsWhileABreakIsExpected)
    {
        // Times 0..4 at levels 0, 1, 0.5, 0.5, 0; sustain point 3; point 1 marked.
        auto env = linearWalk ({ { 0.0, 0.0f }, { 1.0, 1.0f }, { 1.0, 0.5f }, { 1.0, 0.5f }, { 1.0, 0.0f } }, { 1, -1, 3 });
        env.getData()[1].marker = 1;

        TMEnvParams voice;
        env.Params_Init (voice);
        // The question is whether a marked point still lies ahead of the voice, whether or not the
        // voice has been told to stop there.
        EXPECT_TRUE (env.Params_ExpectingArpBreak (voice));

        voice.arpBreakExpected = true;
        // The step of 5 stops at point 1, time 1, and the remaining 4 are dropped. The next step
        // does not move the voice either.
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 5.0), 1.0);
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 1.0), 1.0);
        // Waiting at the marked point still counts as expecting the break.
        EXPECT_TRUE (env.Params_ExpectingArpBreak (voice));

        voice.arpBreakExpected = false;
        // The walk goes on from time 1, so half a quarter note leads to 0.75. Had the dropped time
        // been kept, the voice would be at the sustain point by now.
        EXPECT_DOUBLE_EQ (env.Params_Process (voice, 0.5), 0.75);
        EXPECT_FALSE (env.Params_ExpectingArpBreak (voice));

        // A loop back to the marked point brings it ahead again, until the release.
        env.markers.loopPoint = 0;
        env.Update();
        EXPECT_TRUE (env.Params_ExpectingArpBreak (voice));
        env.Params_Release (voice);
        EXPECT_FALSE (env.Params_ExpectingArpBreak (voice));
    }

    //==============================================================================
    unsigned int phaseAt (double shareOfCycle)
    {
        // A cycle has 2 to the 32 phases, so a share of 0.25 is 1 << 30. A share of 1.0 would be
        // one more than an unsigned int holds, so it is cut to the last phase.
        return (unsigned int) std::min (4294967295.0, shareOfCycle * 4294967296.0);
    }

    TEST (EnvFreeShape, PlateausAndRampsFollowPAndQ)
    {
        struct Case { float p, q; double share, value; };
        // P places the centre of the fall and q sets how much of the cycle the ramps take. In the
        // triangle the rise runs from 0.5 to 1, so 0.875 is three quarters up: -1 + 2 * 0.75 =
        // 0.5. NaN counts as 0 for p and so gives the rising saw.
        const Case cases[] = {
            // trapezoid: fall to 1/4, low until 1/2, rise to 3/4
            { 0.5f, 0.5f, 0.0, 1.0 },    { 0.5f, 0.5f, 0.125, 0.0 },  { 0.5f, 0.5f, 0.25, -1.0 },
            { 0.5f, 0.5f, 0.4, -1.0 },   { 0.5f, 0.5f, 0.5, -1.0 },   { 0.5f, 0.5f, 0.625, 0.0 },
            { 0.5f, 0.5f, 0.75, 1.0 },   { 0.5f, 0.5f, 1.0, 1.0 },
            // square of duty 0.3
            { 0.3f, 0.0f, 0.0, -1.0 },   { 0.3f, 0.0f, 0.29, -1.0 },  { 0.3f, 0.0f, 0.31, 1.0 },
            // triangle
            { 0.5f, 1.0f, 0.25, 0.0 },   { 0.5f, 1.0f, 0.5, -1.0 },   { 0.5f, 1.0f, 0.875, 0.5 },
            // falling and rising saws; shares outside 0..1 count as their nearest end
            { 1.0f, 1.0f, 0.75, -0.5 },  { 2.0f, 1.0f, 0.75, -0.5 },  { 0.0f, 1.0f, 0.25, -0.5 },
            { -1.0f, 5.0f, 0.25, -0.5 }, { std::nanf (""), 1.0f, 0.25, -0.5 },
        };

        for (const auto& c : cases)
        {
            // With tension 0 the ramps are straight, so bending around zero and bending across the
            // swing have to give the same values.
            for (bool symmetric : { false, true })
            {
                TFreeShape shape;
                shape.FreeShape_Init (0.0f, c.p, c.q, symmetric);
                EXPECT_NEAR (shape.FreeShape_Process (phaseAt (c.share)), c.value, 1e-6)
                    << "p " << c.p << " q " << c.q << " at " << c.share;
            }
        }

        struct Start { float p, q; unsigned int phase; };
        // The start is one phase after the middle of the rise, where the shape passes through 0.
        // The trapezoid rises from 0.5 to 0.75, so its middle is 0.625, that is 1/2 + 1/8 of the
        // cycle. The triangle's is 0.75.
        const Start starts[] = {
            { 0.5f, 0.5f, (1u << 31) + (1u << 29) + 1u },
            { 0.5f, 1.0f, 3u * (1u << 30) + 1u },
            { 0.25f, 0.0f, (1u << 30) + 1u },                                             // no ramp: the jump itself
            { 1.0f, 1.0f, 1u },                                                           // the rise sits at the cycle's end
        };

        for (const auto& s : starts)
        {
            TFreeShape shape;
            // The tension is not 0 here, which shows that symmetric bending leaves the crossing in
            // the middle of the rise.
            shape.FreeShape_Init (3.0f, s.p, s.q, true);
            EXPECT_EQ (shape.FreeShape_GetInitPos(), s.phase) << "p " << s.p << " q " << s.q;
        }
    }

    TEST (EnvFreeShape, TensionBendsTheRampsAroundZeroOrAcrossTheSwing)
    {
        // A separate curve of the same tension supplies the expected values, so the test checks
        // how the ramps use the curve and not the curve itself.
        TTensionParams curve;
        curve.Tension_Init (4.0f);
        const double t = curve.Tension_Process (0.5);

        TFreeShape symmetric, across;
        symmetric.FreeShape_Init (4.0f, 0.5f, 0.5f, true);
        across.FreeShape_Init (4.0f, 0.5f, 0.5f, false);

        // Rise from 1/2 to 3/4 of the cycle, fall over the first quarter. The curve's
        // float32 slots leave its ends within about 1e-7 of 0 and 1.
        EXPECT_NEAR (symmetric.FreeShape_Process (phaseAt (0.625)), 0.0, 1e-6);
        // Symmetric bending applies the curve to the distance from 0. Three quarters up the rise
        // is halfway from 0 to 1 and gives t; one quarter up is its mirror image and gives -t.
        EXPECT_NEAR (symmetric.FreeShape_Process (phaseAt (0.6875)), t, 1e-6);
        EXPECT_NEAR (symmetric.FreeShape_Process (phaseAt (0.5625)), -t, 1e-6);
        EXPECT_NEAR (symmetric.FreeShape_Process (phaseAt (0.0625)), t, 1e-6);

        // Bending across the swing sends the whole ramp through the curve once and stretches 0..1
        // to -1..1. The middle of the rise therefore gives 2 * t - 1 and no longer 0.
        EXPECT_NEAR (across.FreeShape_Process (phaseAt (0.625)), 2.0 * t - 1.0, 1e-6);
        EXPECT_NEAR (across.FreeShape_Process (phaseAt (0.5625)), 2.0 * curve.Tension_Process (0.25) - 1.0, 1e-6);
        // A quarter of the fall is done, so three quarters of the height remain and the curve is
        // read at 0.75.
        EXPECT_NEAR (across.FreeShape_Process (phaseAt (0.0625)), 2.0 * curve.Tension_Process (0.75) - 1.0, 1e-6);

        // Both stay within -1..1 and meet their plateaus without a step.
        for (const auto* shape : { &symmetric, &across })
        {
            // Steps of 1 / 64 are exact, so the samples include the corners at 1/4, 1/2 and 3/4.
            for (double share = 0.0; share < 1.0; share += 1.0 / 64.0)
            {
                const double v = shape->FreeShape_Process (phaseAt (share));
                EXPECT_GE (v, -1.0 - 1e-6);
                EXPECT_LE (v, 1.0 + 1e-6);
            }

            // These are the last phases before the fall ends at 1/4 and before the rise ends at
            // 3/4. Each has to be at the plateau's level already, within the tolerance.
            EXPECT_NEAR (shape->FreeShape_Process ((1u << 30) - 1u), -1.0, 1e-6);
            EXPECT_NEAR (shape->FreeShape_Process (3u * (1u << 30) - 1u), 1.0, 1e-6);
        }
    }
}

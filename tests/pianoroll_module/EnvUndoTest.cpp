/*
 * Runs the undoable envelope edits (adding a point, changing one or two neighbouring points,
 * deleting one) through an undo manager and checks what they do to the envelope, its markers and
 * its view. The usual path is to build the three-point envelope, copy its points into plain
 * values, perform an action, then compare those copies after undo and redo. The fixture's view,
 * envelope, lock and undo manager are shared by all steps of a test, so loops over several cases
 * rebuild the envelope or rely on the last undo, and empty the history before the next case.
 * Further tests cover merging of repeated changes, a view that dies early, a held lock, and
 * indexes that do not fit the points.
 */
#include <gtest/gtest.h>

#include "audio/env/Env_UndoableActions.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

//==============================================================================
/** A view that writes what the actions ask of it into a journal. */
class RecordingView : public EnvView
{
public:
    void repaint() override                     { journal.push_back ("repaint"); }
    void determinePointUnderMouse() override    { journal.push_back ("determine"); }

    // Calls in the order they came. Tests compare the whole list, so a missing, surplus or swapped
    // call fails; it has to be cleared before each step that is checked.
    std::vector<std::string> journal;
};

/** The fields a point is stored and shaped by, derived values included. */
struct PointValues
{
    // Time since the previous point, not since the start: durations 0, 1 and 3 put the points at
    // times 0, 1 and 4.
    double duration;
    float level, tension;
    int mode, marker, secondMark;
    // Compared as well, so an undo that brought back level and tension but left these at the
    // edited point's values would be noticed.
    float signMark, alpha, beta, gamma;

    bool operator== (const PointValues& other) const
    {
        // Exact comparison without a tolerance: undo has to bring back the very values, not ones
        // that were recalculated and rounded differently.
        return duration == other.duration && level == other.level && tension == other.tension
            && mode == other.mode && marker == other.marker && secondMark == other.secondMark
            && signMark == other.signMark && alpha == other.alpha && beta == other.beta && gamma == other.gamma;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PointValues; without it a failed comparison would print raw bytes.
void PrintTo (const PointValues& p, std::ostream* out)
{
    *out << "{duration " << p.duration << ", level " << p.level << ", tension " << p.tension
         << ", mode " << p.mode << ", marks " << p.marker << "/" << p.secondMark
         << ", derived " << p.signMark << " " << p.alpha << " " << p.beta << " " << p.gamma << "}";
}

// Returns copies, so a snapshot taken before an edit stays as it was while the envelope's own
// points are inserted, removed or overwritten.
std::vector<PointValues> pointsOf (const Env& env)
{
    std::vector<PointValues> result;

    for (int i = 0; i < env.getNumPoints(); ++i)
    {
        const auto& p = env.getData()[i];
        // Filled by position: the order must match the members of PointValues. Swapping two floats
        // such as level and tension would still compile.
        result.push_back ({ p.duration, p.level, p.tension, p.mode, p.marker, p.secondMark,
                            p.signMark, p.alpha, p.beta, p.gamma });
    }

    return result;
}

// Just the durations, so that a test can write the expected shape of an envelope as a short list
// of numbers.
std::vector<double> durationsOf (const Env& env)
{
    std::vector<double> result;

    for (const auto& p : pointsOf (env))
        result.push_back (p.duration);

    return result;
}

// Sets the four fields an edit supplies; the marks and derived values keep whatever a new EnvPoint
// starts with.
EnvPoint makePoint (double duration, float level, float tension = 0.5f, uint8_t mode = EnvPointMode::smooth)
{
    EnvPoint point;
    point.duration = duration;
    point.level = level;
    point.tension = tension;
    point.mode = mode;
    return point;
}

/** Points at times 0, 1 and 4 with levels 0, 0.5 and 1, all smooth. */
void makeThreePoints (Env& env)
{
    // Emptied first because a new envelope already has two points and the tests reuse theirs; the
    // insertions below would otherwise land in front of the old points.
    env.setNumPoints (0);
    env.insertPointAt (0, makePoint (0.0, 0.0f), true);
    env.insertPointAt (1, makePoint (1.0, 0.5f), true);
    env.insertPointAt (2, makePoint (3.0, 1.0f), true);
    env.Update();
}

//==============================================================================
class EnvUndoTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse: the lock must come before the
    // envelope that keeps its address, and the undo manager last, so that its history goes before
    // the envelope and view its actions were given.
    juce::CriticalSection ownerLock;
    Env env { &ownerLock };
    RecordingView view;
    UndoManagerEx undoManager { 30000, 30 };
};

//==============================================================================
/** One edit of each kind on the three-point envelope, with the durations it leaves. */
struct EditCase
{
    const char* name;
    // Builds a new action for each call. The test hands it straight to the undo manager, which
    // owns it from then on, so nothing here deletes it.
    std::function<juce::UndoableAction* (EnvView*, Env*)> make;
    std::vector<double> durationsAfter;
    // May be null where the durations alone show the result.
    std::function<void (const Env&)> checkAfter;
};

TEST_F (EnvUndoTest, EveryEditChangesThePointsAndUndoRestoresThemExactly)
{
    // Deleting the middle point gives its duration to the next one, 1 + 3 = 4, so the last point
    // stays at time 4. Deleting the last point has no successor to adjust and leaves 0 and 1.
    const EditCase cases[] =
    {
        { "add keeps the next point's time",
          [] (EnvView* v, Env* e) { auto p = makePoint (0.5, 0.25f, -0.3f, EnvPointMode::singleCurve);
                                    // The new point takes 0.5 of the next point's duration, 1.0 -
                                    // 0.5 = 0.5, so the times become 0, 0.5, 1 and 4 and the old
                                    // points do not move.
                                    return new UndoableAction_Env_Add_Point (v, e, 1, p); },
          { 0.0, 0.5, 0.5, 3.0 },
          [] (const Env& e) { EXPECT_EQ (e.getData()[1].level, 0.25f);
                              EXPECT_EQ (e.getData()[1].mode, EnvPointMode::singleCurve); } },

        { "add after the last point",
          [] (EnvView* v, Env* e) { auto p = makePoint (2.0, 0.0f); return new UndoableAction_Env_Add_Point (v, e, 3, p); },
          { 0.0, 1.0, 3.0, 2.0 },
          nullptr },

        { "modify one point",
          [] (EnvView* v, Env* e) { auto p = makePoint (2.0, 0.9f, 0.1f, EnvPointMode::stairs);
                                    // Only this point's duration changes, so what follows shifts:
                                    // the last point goes from time 4 to 2 + 3 = 5.
                                    return new UndoableAction_Env_Modify_Point (v, e, 1, p); },
          { 0.0, 2.0, 3.0 },
          [] (const Env& e) { EXPECT_EQ (e.getData()[1].level, 0.9f);
                              EXPECT_EQ (e.getData()[1].mode, EnvPointMode::stairs); } },

        { "modify two points",
          [] (EnvView* v, Env* e) { auto p = makePoint (0.5, 0.7f); auto q = makePoint (3.5, 0.2f, -1.0f);
                                    // The two durations still add up to 4, so the first of the
                                    // pair moves while the last point stays at time 4.
                                    return new UndoableAction_Env_Modify_Two_Points (v, e, 1, p, q); },
          { 0.0, 0.5, 3.5 },
          [] (const Env& e) { EXPECT_EQ (e.getData()[1].level, 0.7f);
                              EXPECT_EQ (e.getData()[2].tension, -1.0f); } },

        { "delete the middle point",
          [] (EnvView* v, Env* e) { return new UndoableAction_Env_Delete_Point (v, e, 1); },
          { 0.0, 4.0 },
          nullptr },

        { "delete the last point",
          [] (EnvView* v, Env* e) { return new UndoableAction_Env_Delete_Point (v, e, 2); },
          { 0.0, 1.0 },
          nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makeThreePoints (env);
        const auto before = pointsOf (env);

        ASSERT_TRUE (undoManager.perform (c.make (&view, &env), "Edit"));
        EXPECT_EQ (durationsOf (env), c.durationsAfter);

        if (c.checkAfter != nullptr)
            c.checkAfter (env);

        // Taken from the envelope rather than written out, so that redo is held to every field,
        // the derived ones included.
        const auto after = pointsOf (env);

        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (pointsOf (env), before);

        ASSERT_TRUE (undoManager.redo());
        EXPECT_EQ (pointsOf (env), after);

        // The next case rebuilds the points outside the history, so the recorded action would no
        // longer fit them.
        undoManager.clearUndoHistory();
    }
}

// The default envelope has two points with durations 0 and 4. A point added at 1 leaves 4 - 1 = 3
// for the one after it, and undo gives that 1 back.
TEST_F (EnvUndoTest, AddingToTheDefaultEnvelopeSplitsTheSecondSegment)
{
    auto point = makePoint (1.0, 0.5f);
    ASSERT_TRUE (undoManager.perform (new UndoableAction_Env_Add_Point (&view, &env, 1, point)));
    EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 1.0, 3.0 }));

    undoManager.undo();
    EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 4.0 }));
}

TEST_F (EnvUndoTest, ThePointsTheActionKeepsAreNotTheCallersVariables)
{
    makeThreePoints (env);
    auto point = makePoint (2.0, 0.9f);
    ASSERT_TRUE (undoManager.perform (new UndoableAction_Env_Modify_Point (&view, &env, 1, point)));

    // The perform has already written 0.9, so only the redo can tell whether the action holds its
    // own copy or looks at this variable again.
    point.level = 0.1f;
    undoManager.undo();
    undoManager.redo();
    EXPECT_EQ (env.getData()[1].level, 0.9f);
}

//==============================================================================
TEST_F (EnvUndoTest, ConsecutiveChangesOfOnePointMergeIntoOneStep)
{
    makeThreePoints (env);
    const auto before = pointsOf (env);

    // Like a drag: no new transaction is begun between the changes, which is what lets each one
    // merge with the one before.
    for (float level : { 0.6f, 0.7f, 0.8f })
    {
        auto point = makePoint (1.0, level);
        undoManager.perform (new UndoableAction_Env_Modify_Point (&view, &env, 1, point), "Move Point");
    }

    const auto afterThird = pointsOf (env);
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);

    // One undo must go back to level 0.5 from before the first change, not to 0.7 from before the
    // last; the redo below must land on the third change, 0.8.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (pointsOf (env), before);
    EXPECT_FALSE (undoManager.canUndo());

    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (pointsOf (env), afterThird);
}

TEST_F (EnvUndoTest, ConsecutiveChangesOfOnePairMergeIntoOneStep)
{
    makeThreePoints (env);
    const auto before = pointsOf (env);

    // Each pair adds up to 4 (0.5 + 3.5, 1.5 + 2.5, 2.5 + 1.5), so only the middle point moves.
    // The merged action must keep the last values of both points.
    for (double split : { 0.5, 1.5, 2.5 })
    {
        auto point = makePoint (split, 0.5f);
        auto next = makePoint (4.0 - split, 1.0f);
        undoManager.perform (new UndoableAction_Env_Modify_Two_Points (&view, &env, 1, point, next), "Move Points");
    }

    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 2.5, 1.5 }));

    undoManager.undo();
    EXPECT_EQ (pointsOf (env), before);
}

TEST_F (EnvUndoTest, ChangesOfOtherPointsOrEnvelopesOrKindsStaySeparateSteps)
{
    // Lives shorter than the fixture's undo manager; the history is cleared at the end of every
    // round, so no action that points here is left when it goes.
    Env otherEnv { &ownerLock };
    makeThreePoints (env);
    makeThreePoints (otherEnv);
    auto point = makePoint (1.0, 0.9f);
    auto next = makePoint (3.0, 0.9f);

    const std::vector<std::pair<const char*, std::function<juce::UndoableAction*()>>> secondActions
    {
        { "another index",    [&] { return new UndoableAction_Env_Modify_Point (&view, &env, 2, point); } },
        { "another envelope", [&] { return new UndoableAction_Env_Modify_Point (&view, &otherEnv, 1, point); } },
        { "a two-point change", [&] { return new UndoableAction_Env_Modify_Two_Points (&view, &env, 1, point, next); } },
    };

    for (const auto& [name, makeSecond] : secondActions)
    {
        SCOPED_TRACE (name);
        makeThreePoints (env);
        makeThreePoints (otherEnv);
        const auto before = pointsOf (env);

        undoManager.perform (new UndoableAction_Env_Modify_Point (&view, &env, 1, point), "Move Point");
        // Still the same transaction, so a count of 2 means the actions were not merged. The
        // single undo below therefore takes back both.
        undoManager.perform (makeSecond());
        EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 2);

        undoManager.undo();
        EXPECT_EQ (pointsOf (env), before);
        // The snapshot of the first envelope serves for both, since both were built with the same
        // three points.
        EXPECT_EQ (pointsOf (otherEnv), before);

        undoManager.clearUndoHistory();
        undoManager.beginNewTransaction();
    }
}

//==============================================================================
TEST_F (EnvUndoTest, EveryPerformAndUndoRefreshesTheViewAndDeletionFindsTheHandleAgain)
{
    makeThreePoints (env);
    auto point = makePoint (0.5, 0.5f);
    auto next = makePoint (3.5, 1.0f);

    // Each case is undone before the next, so all start from the same three points. Only
    // performing a deletion asks for the point under the mouse, and after the repaint; its undo
    // just repaints.
    const std::vector<std::pair<std::function<juce::UndoableAction*()>, std::vector<std::string>>> cases
    {
        { [&] { return new UndoableAction_Env_Add_Point (&view, &env, 1, point); },                 { "repaint" } },
        { [&] { return new UndoableAction_Env_Modify_Point (&view, &env, 1, point); },              { "repaint" } },
        { [&] { return new UndoableAction_Env_Modify_Two_Points (&view, &env, 1, point, next); },   { "repaint" } },
        { [&] { return new UndoableAction_Env_Delete_Point (&view, &env, 1); },                     { "repaint", "determine" } },
    };

    for (const auto& [make, performJournal] : cases)
    {
        view.journal.clear();
        ASSERT_TRUE (undoManager.perform (make()));
        EXPECT_EQ (view.journal, performJournal);

        view.journal.clear();
        ASSERT_TRUE (undoManager.undo());
        EXPECT_EQ (view.journal, (std::vector<std::string> { "repaint" }));

        undoManager.clearUndoHistory();
    }
}

TEST_F (EnvUndoTest, UndoOfAnAddedOrDeletedPointPutsTheMarkersBack)
{
    // Markers on, before and after the edited place; a deleted marked point cannot be
    // found again from the moved indices alone.
    const Env::TMEnvPointNums markerCases[] = { { 1, -1, 2 }, { 1, 1, 1 }, { 2, 0, 1 } };

    for (const auto& markers : markerCases)
    {
        // Edits every position in turn, so they fall before, on and after the marked points.
        for (int index = 0; index < 3; ++index)
        {
            makeThreePoints (env);
            // Set after the points are built, so that the insertions cannot shift them.
            env.markers = markers;
            const auto described = std::to_string (markers.decayPoint) + "/" + std::to_string (markers.loopPoint) + "/"
                                 + std::to_string (markers.sustainPoint) + " at " + std::to_string (index);

            ASSERT_TRUE (undoManager.perform (new UndoableAction_Env_Delete_Point (&view, &env, index)));
            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (env.markers.decayPoint, markers.decayPoint) << "delete " << described;
            EXPECT_EQ (env.markers.loopPoint, markers.loopPoint) << "delete " << described;
            EXPECT_EQ (env.markers.sustainPoint, markers.sustainPoint) << "delete " << described;

            // Starts from the envelope the undone deletion left behind, so a marker that was not
            // restored there can make these checks fail too.
            ASSERT_TRUE (undoManager.perform (new UndoableAction_Env_Add_Point (&view, &env, index, makePoint (0.5, 0.5f))));
            ASSERT_TRUE (undoManager.undo());
            EXPECT_EQ (env.markers.decayPoint, markers.decayPoint) << "add " << described;
            EXPECT_EQ (env.markers.loopPoint, markers.loopPoint) << "add " << described;
            EXPECT_EQ (env.markers.sustainPoint, markers.sustainPoint) << "add " << described;

            undoManager.clearUndoHistory();
        }
    }
}

TEST_F (EnvUndoTest, ActionsOutliveTheirViewAndRefreshNothingOnceItIsGone)
{
    makeThreePoints (env);
    // On the heap so that it can be destroyed while the action that was given its address is still
    // in the history.
    auto shortLived = std::make_unique<RecordingView>();

    ASSERT_TRUE (undoManager.perform (new UndoableAction_Env_Delete_Point (shortLived.get(), &env, 1)));
    shortLived.reset();

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 1.0, 3.0 }));
    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (durationsOf (env), (std::vector<double> { 0.0, 4.0 }));
}

TEST_F (EnvUndoTest, ActionsWithoutAViewOrWithoutALockStillChangeTheEnvelope)
{
    // Has no lock to take, and the action below gets no view: both pointers are null, and perform
    // and undo must still edit the points.
    Env unlocked { nullptr };
    makeThreePoints (unlocked);

    ASSERT_TRUE (undoManager.perform (new UndoableAction_Env_Delete_Point (nullptr, &unlocked, 1)));
    EXPECT_EQ (durationsOf (unlocked), (std::vector<double> { 0.0, 4.0 }));

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (durationsOf (unlocked), (std::vector<double> { 0.0, 1.0, 3.0 }));
}

TEST_F (EnvUndoTest, ThePointsChangeOnlyWhileTheOwnersLockIsFree)
{
    // The audio thread reads levels under the owner's lock: an edit must wait for it.
    makeThreePoints (env);
    auto point = makePoint (1.0, 0.9f);

    auto* action = new UndoableAction_Env_Modify_Point (&view, &env, 1, point);
    std::atomic<bool> performed { false };
    // Declared outside the block so that it can be joined after the lock is released; joining
    // inside would wait forever for a thread that waits for the lock.
    std::thread editor;

    {
        const juce::ScopedLock audioThreadReading (ownerLock);

        // Needs a thread of its own: a juce::CriticalSection can be entered again by the thread
        // that holds it, so performing here would not wait.
        editor = std::thread ([&]
        {
            undoManager.perform (action);
            performed = true;
        });

        // Time for the editor to reach the lock. If the thread starts late, the checks below still
        // pass, so a busy machine cannot make them fail.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_FALSE (performed);
        EXPECT_EQ (env.getData()[1].level, 0.5f);
    }

    editor.join();
    EXPECT_TRUE (performed);
    EXPECT_EQ (env.getData()[1].level, 0.9f);
}

//==============================================================================
TEST_F (EnvUndoTest, IndexesOutsideThePointsChangeNothing)
{
    auto point = makePoint (1.0, 0.9f);

    // With three points, adding accepts 0 to 3, where 3 appends; changing or deleting one accepts
    // 0 to 2; changing two needs the following point as well, so it stops at 1. The cases sit just
    // outside these ranges, plus one without an envelope.
    const std::vector<std::pair<const char*, std::function<juce::UndoableAction*()>>> badActions
    {
        { "add before the first point",   [&] { return new UndoableAction_Env_Add_Point (&view, &env, -1, point); } },
        { "add beyond the end",           [&] { return new UndoableAction_Env_Add_Point (&view, &env, 4, point); } },
        { "modify a negative index",      [&] { return new UndoableAction_Env_Modify_Point (&view, &env, -1, point); } },
        { "modify past the last point",   [&] { return new UndoableAction_Env_Modify_Point (&view, &env, 3, point); } },
        { "modify the last point and the one after it",
                                          [&] { return new UndoableAction_Env_Modify_Two_Points (&view, &env, 2, point, point); } },
        { "modify two from -1",           [&] { return new UndoableAction_Env_Modify_Two_Points (&view, &env, -1, point, point); } },
        { "delete a negative index",      [&] { return new UndoableAction_Env_Delete_Point (&view, &env, -1); } },
        { "delete past the last point",   [&] { return new UndoableAction_Env_Delete_Point (&view, &env, 3); } },
        { "no envelope",                  [&] { return new UndoableAction_Env_Delete_Point (&view, nullptr, 0); } },
    };

    for (const auto& [name, make] : badActions)
    {
        SCOPED_TRACE (name);
        makeThreePoints (env);
        const auto before = pointsOf (env);
        view.journal.clear();

        // A refused action reports false and must leave no trace: same points, nothing to undo and
        // no call to the view.
        EXPECT_FALSE (undoManager.perform (make()));
        EXPECT_EQ (pointsOf (env), before);
        EXPECT_FALSE (undoManager.canUndo());
        EXPECT_TRUE (view.journal.empty());
    }
}

TEST_F (EnvUndoTest, UndoAfterTheEnvelopeLostItsPointsBehindTheHistoryChangesNothing)
{
    // The envelope editor pastes and loads envelopes without undo, so an action in the
    // history may name a point that is gone by the time it is undone.
    auto point = makePoint (1.0, 0.9f);
    auto next = makePoint (3.0, 0.9f);

    // Each action touches the point at index 2, the pair change through its second point, and so
    // names a place that the shortened envelope no longer has.
    const std::vector<std::function<juce::UndoableAction*()>> actions
    {
        [&] { return new UndoableAction_Env_Add_Point (&view, &env, 2, point); },
        [&] { return new UndoableAction_Env_Modify_Point (&view, &env, 2, point); },
        [&] { return new UndoableAction_Env_Modify_Two_Points (&view, &env, 1, point, next); },
        [&] { return new UndoableAction_Env_Delete_Point (&view, &env, 2); },
    };

    for (const auto& make : actions)
    {
        makeThreePoints (env);
        ASSERT_TRUE (undoManager.perform (make()));

        // Leaves only index 0, without the undo manager knowing. Undoing the added point, for
        // example, would have to remove index 2 from a single point.
        env.setNumPoints (1);
        env.Update();
        const auto shortened = pointsOf (env);

        // The result is not checked: what counts is that the remaining point keeps its values.
        undoManager.undo();
        EXPECT_EQ (pointsOf (env), shortened);

        undoManager.clearUndoHistory();
    }
}

} // namespace

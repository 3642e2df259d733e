/*
 * Tests UndoManagerEx with GoogleTest by handing it scripted actions and checking return values,
 * descriptions, unit totals and the exact order of callbacks. Actions, listeners and the manager's
 * overridden hooks all write to one journal owned by the fixture, so a single comparison covers
 * how their calls interleave. A shared registry notes actions as they are constructed and
 * destroyed; the fixture resets it before a test and reads it after destroying the manager, which
 * turns a leak or a repeated delete into a test failure. Tests usually call beginNewTransaction,
 * perform some actions, empty the journal, and then undo or redo and compare what was written.
 */
#include <gtest/gtest.h>

#include "misc/UndoManagerEx.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using Journal = std::vector<std::string>;

    /** Keeps every live test action, so that a test can tell that each action was
        deleted exactly once: a second delete finds the action gone. */
    struct ActionRegistry
    {
        // Holds addresses rather than names, because several actions may share a name. An address
        // leaves the set on destruction, so one that the allocator hands out again can be inserted
        // afresh.
        std::set<const void*> alive;
        int deletesOfUnknownActions = 0;
    };

    // Shared by all tests in the program, since constructors and destructors of actions reach it
    // without a parameter. The fixture has to reset it, or one test's leftovers would count
    // against the next.
    ActionRegistry registry;

    /** An action that writes what happens to it into a journal and can be told to
        fail, to change its size or to merge with the next action. */
    class TestAction : public UndoableActionEx
    {
    public:
        // The journal is held by reference and must outlive the action. The default of 10 units is
        // what many expected totals build on: two default actions make 20.
        TestAction (Journal& journalToUse, std::string nameToUse, int units = 10)
            : journal (journalToUse), name (std::move (nameToUse)), sizeInUnits (units)
        {
            registry.alive.insert (this);
        }

        ~TestAction() override
        {
            // erase returns the number of entries removed, so 0 means this address was not
            // registered as alive.
            if (registry.alive.erase (this) == 0)
                ++registry.deletesOfUnknownActions;
        }

        bool perform() override
        {
            // Counted before the callback runs, so onPerform already sees 1 during the first
            // perform. The journal entry is also written first, which puts anything a nested call
            // writes after it.
            ++numPerforms;
            journal.push_back ("perform " + name);

            if (onPerform != nullptr)
                onPerform();

            // With performsThatSucceed at 0 the first perform fails. With 1 the first succeeds and
            // a redo fails, because redo performs again and 2 <= 1 is false.
            return numPerforms <= performsThatSucceed;
        }

        // Leaves numPerforms alone, so the count runs on across undo and redo. The entry is
        // written even when the undo is set to fail, which lets a test see that it was attempted.
        bool undo() override
        {
            journal.push_back ("undo " + name);

            if (onUndo != nullptr)
                onUndo();

            return ! undoFails;
        }

        int getSizeInUnits() override { return sizeInUnits; }

        // Without a merge function the answer is null, which keeps both actions as separate
        // entries in the transaction.
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
        {
            return merge != nullptr ? merge (next) : nullptr;
        }

        Journal& journal;
        const std::string name;
        int sizeInUnits;
        int numPerforms = 0;
        int performsThatSucceed = 1000;
        bool undoFails = false;
        std::function<void()> onPerform, onUndo;
        // Gets the next action and may return that one, this one or a third. A third action
        // belongs to the manager once it has been returned.
        std::function<juce::UndoableAction* (juce::UndoableAction*)> merge;
    };

    /** Records the manager's own hooks, which the application's main component overrides. */
    class RecordingUndoManager : public UndoManagerEx
    {
    public:
        RecordingUndoManager (Journal& journalToUse, int maxUnits, int minTransactions)
            : UndoManagerEx (maxUnits, minTransactions), journal (journalToUse) {}

        // The cast has no runtime check. It holds because the tests hand the manager nothing but
        // TestAction objects; another action type would need a different way to get its name.
        void aboutToUndo (juce::UndoableAction* action) override
        {
            journal.push_back ("manager before undo " + static_cast<TestAction*> (action)->name);
        }

        void aboutToRedo (juce::UndoableAction* action) override
        {
            journal.push_back ("manager before redo " + static_cast<TestAction*> (action)->name);
        }

        Journal& journal;
    };

    class RecordingListener : public UndoManagerEx::Listener
    {
    public:
        RecordingListener (Journal& journalToUse, std::string nameToUse)
            : journal (journalToUse), name (std::move (nameToUse)) {}

        // A non-null result is a new action that the manager takes over and performs ahead of the
        // one it asked about. Null adds nothing.
        juce::UndoableAction* aboutToPerformUndoableAction (juce::UndoableAction* action) override
        {
            journal.push_back (name + " before perform " + static_cast<TestAction*> (action)->name);
            return extraActionFor != nullptr ? extraActionFor (action) : nullptr;
        }

        void aboutToUndoUndoableAction (juce::UndoableAction* action) override
        {
            journal.push_back (name + " before undo " + static_cast<TestAction*> (action)->name);
        }

        Journal& journal;
        const std::string name;
        std::function<juce::UndoableAction* (juce::UndoableAction*)> extraActionFor;
    };

    class UndoManagerTest : public ::testing::Test
    {
    protected:
        // The default manager already exists here, because member initialisers run before SetUp.
        // It holds no actions yet, so the reset loses no registrations.
        void SetUp() override
        {
            registry = {};
        }

        // Every action handed to the manager must be gone once the manager is, and
        // none may have been deleted twice.
        void TearDown() override
        {
            // Stored actions live as long as the manager, so it has to go before the registry is
            // checked; otherwise normal history would be reported as leaked.
            manager.reset();
            EXPECT_TRUE (registry.alive.empty()) << registry.alive.size() << " actions leaked";
            EXPECT_EQ (registry.deletesOfUnknownActions, 0);
        }

        void makeManager (int maxUnits, int minTransactions)
        {
            // Replaces the default manager, together with its history and listeners, so call it
            // before performing actions or adding listeners.
            manager = std::make_unique<RecordingUndoManager> (journal, maxUnits, minTransactions);
        }

        // Returns a raw owning pointer. Passing it to perform gives it away whatever the result,
        // as refused and failed actions are deleted too; an action that is never handed over must
        // be deleted by the test.
        TestAction* action (const std::string& name, int units = 10)
        {
            return new TestAction (journal, name, units);
        }

        // Opening a transaction first keeps the action from joining the one before it, so every
        // call adds one undo step with the given name.
        bool performInOwnTransaction (const std::string& name, int units = 10)
        {
            manager->beginNewTransaction (juce::String (name));
            return manager->perform (action (name, units));
        }

        /** The journal entries written since the last call. */
        Journal takeJournal()
        {
            // Copies and clears rather than replacing the vector, because actions, listeners and
            // the manager hold references to this very object.
            auto entries = journal;
            journal.clear();
            return entries;
        }

        /** Undoes until nothing is left and returns how many transactions there were. */
        int undoEverything()
        {
            int count = 0;

            // Also stops at an undo that fails, so the count equals the number of transactions
            // just when every undo succeeds.
            while (manager->undo())
                ++count;

            return count;
        }

        // Declared before the manager because the manager's initialiser takes a reference to it,
        // and members are initialised in declaration order.
        Journal journal;
        // These limits are far above what the small tests store, so no transaction is trimmed
        // unless a test picks tighter ones.
        std::unique_ptr<RecordingUndoManager> manager = std::make_unique<RecordingUndoManager> (journal, 30000, 30);
    };

    //==============================================================================
    TEST_F (UndoManagerTest, ActionsOfOneTransactionAreUndoneLastFirstAndRedoneInOrder)
    {
        manager->beginNewTransaction ("Move Note(s)");
        ASSERT_TRUE (manager->perform (action ("A")));
        ASSERT_TRUE (manager->perform (action ("B")));
        takeJournal();

        EXPECT_EQ (manager->getUndoDescription(), "Move Note(s)");
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 20);

        ASSERT_TRUE (manager->undo());
        // The hook fires right before each single action is undone, not once for the transaction
        // or for all actions up front.
        EXPECT_EQ (takeJournal(), (Journal { "manager before undo B", "undo B", "manager before undo A", "undo A" }));
        EXPECT_FALSE (manager->canUndo());
        EXPECT_TRUE (manager->canRedo());
        EXPECT_EQ (manager->getUndoDescription(), "");
        EXPECT_EQ (manager->getRedoDescription(), "Move Note(s)");
        EXPECT_FALSE (manager->undo());

        ASSERT_TRUE (manager->redo());
        // Redo runs perform again on the same objects, so an action must be able to repeat its
        // work after an undo.
        EXPECT_EQ (takeJournal(), (Journal { "manager before redo A", "perform A", "manager before redo B", "perform B" }));
        EXPECT_TRUE (manager->canUndo());
        EXPECT_FALSE (manager->canRedo());
        EXPECT_FALSE (manager->redo());
    }

    TEST_F (UndoManagerTest, ActionsJoinTheOpenTransactionUntilUndoOrANewTransactionBegins)
    {
        // Without beginNewTransaction, a later action joins the transaction before it.
        ASSERT_TRUE (performInOwnTransaction ("A"));
        ASSERT_TRUE (manager->perform (action ("B")));
        EXPECT_EQ (manager->getNumActionsInCurrentTransaction(), 2);

        // After an undo the next action opens a transaction of its own.
        ASSERT_TRUE (performInOwnTransaction ("C"));
        // C moves to the redo side and no transaction is open any more, hence the count of 0.
        // Performing D then drops C, so the final count of 2 stands for the transaction with A and
        // B and the one with D.
        ASSERT_TRUE (manager->undo());
        EXPECT_EQ (manager->getNumActionsInCurrentTransaction(), 0);
        ASSERT_TRUE (manager->perform (action ("D")));
        EXPECT_EQ (manager->getNumActionsInCurrentTransaction(), 1);

        juce::Array<const juce::UndoableAction*> found;
        manager->getActionsInCurrentTransaction (found);
        ASSERT_EQ (found.size(), 1);
        EXPECT_EQ (static_cast<const TestAction*> (found[0])->name, "D");

        EXPECT_EQ (undoEverything(), 2);
    }

    TEST_F (UndoManagerTest, TransactionNames)
    {
        EXPECT_EQ (manager->getUndoDescription(), "");
        EXPECT_EQ (manager->getRedoDescription(), "");

        // The name given to the first perform names a transaction begun without one;
        // later names do not rename a transaction that is already open.
        manager->beginNewTransaction();
        manager->perform (action ("A"), "Add Plugin");
        manager->perform (action ("B"), "Ignored");
        manager->setCurrentTransactionName ("Also ignored");
        // Both later names arrive after A has opened the transaction, so neither takes effect.
        EXPECT_EQ (manager->getUndoDescription(), "Add Plugin");

        // The pending name can be replaced until the first action arrives.
        manager->beginNewTransaction ("First");
        manager->setCurrentTransactionName ("Renamed");
        manager->perform (action ("C"));
        EXPECT_EQ (manager->getUndoDescription(), "Renamed");

        // Undo starts an unnamed transaction.
        manager->undo();
        EXPECT_EQ (manager->getRedoDescription(), "Renamed");
        // D discards the undone "Renamed" transaction and opens one with an empty name. Undoing D
        // then brings "Add Plugin" back to the top.
        manager->perform (action ("D"));
        EXPECT_EQ (manager->getUndoDescription(), "");
        manager->undo();
        EXPECT_EQ (manager->getUndoDescription(), "Add Plugin");
    }

    TEST_F (UndoManagerTest, ANewActionAfterUndoDropsTheRedoTransactions)
    {
        // The sizes differ so that the total shows which actions remain: after two undos and D, 5
        // and 7 are gone and 3 + 11 = 14 is left.
        ASSERT_TRUE (performInOwnTransaction ("A", 3));
        ASSERT_TRUE (performInOwnTransaction ("B", 5));
        ASSERT_TRUE (performInOwnTransaction ("C", 7));
        ASSERT_TRUE (manager->undo());
        ASSERT_TRUE (manager->undo());
        // Undone actions must stay alive, since a redo may still need them.
        ASSERT_EQ (registry.alive.size(), 3u);

        ASSERT_TRUE (performInOwnTransaction ("D", 11));

        EXPECT_FALSE (manager->canRedo());
        EXPECT_EQ (registry.alive.size(), 2u);
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 14);
        EXPECT_EQ (manager->getUndoDescription(), "D");
        EXPECT_EQ (undoEverything(), 2);
    }

    //==============================================================================
    enum class MergeResult { newAction, lastAction, thirdAction };

    class UndoManagerCoalescingTest : public UndoManagerTest,
                                      public ::testing::WithParamInterface<MergeResult> {};

    // Covers the three possible owners of a merge result. Whichever action survives, the others
    // must be deleted exactly once and the unit total must follow the survivor.
    TEST_P (UndoManagerCoalescingTest, MergedActionReplacesBothAndIsCountedOnce)
    {
        auto* last = action ("last", 10);
        auto* next = action ("next", 7);
        // Created for every parameter but given to the manager in one case only. thirdHandedOut
        // records whether ownership has moved, so that the test deletes it just when it still owns
        // it.
        auto* third = action ("merged", 13);
        bool thirdHandedOut = false;

        // Captures locals by reference, which is sound because the merge is called during the
        // second perform, while they are still in scope. The later undo and redo perform no new
        // action and so ask for no merge.
        last->merge = [&] (juce::UndoableAction* incoming) -> juce::UndoableAction*
        {
            EXPECT_EQ (incoming, next);

            switch (GetParam())
            {
                case MergeResult::newAction:   return incoming;
                case MergeResult::lastAction:  return last;
                case MergeResult::thirdAction: thirdHandedOut = true; return third;
            }

            return nullptr;
        };

        manager->beginNewTransaction ("Drag Point");
        ASSERT_TRUE (manager->perform (last));
        ASSERT_TRUE (manager->perform (next));

        // Three different sizes make a wrong total visible: storing both actions without a merge
        // would give 10 + 7 = 17, which matches no expected value.
        const std::map<MergeResult, std::pair<std::string, int>> expectedSurvivor {
            { MergeResult::newAction,   { "next", 7 } },
            { MergeResult::lastAction,  { "last", 10 } },
            { MergeResult::thirdAction, { "merged", 13 } } };
        const auto& [survivorName, survivorUnits] = expectedSurvivor.at (GetParam());

        juce::Array<const juce::UndoableAction*> found;
        manager->getActionsInCurrentTransaction (found);
        ASSERT_EQ (found.size(), 1);
        EXPECT_EQ (static_cast<const TestAction*> (found[0])->name, survivorName);
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), survivorUnits);

        // Of the three test actions only the survivor is left (the third one is
        // freed by the test when the merge never handed it out).
        if (! thirdHandedOut)
            delete third;

        // Compares addresses, not contents. The registry holds the TestAction pointer and found
        // holds a base pointer, so this relies on both having the same address.
        EXPECT_EQ (registry.alive, (std::set<const void*> { found[0] }));

        // The merged action is not performed again when it is stored.
        takeJournal();
        ASSERT_TRUE (manager->undo());
        EXPECT_EQ (takeJournal(), (Journal { "manager before undo " + survivorName, "undo " + survivorName }));
        ASSERT_TRUE (manager->redo());
        EXPECT_EQ (takeJournal(), (Journal { "manager before redo " + survivorName, "perform " + survivorName }));
    }

    INSTANTIATE_TEST_SUITE_P (UndoManagerMergeResults, UndoManagerCoalescingTest,
                              ::testing::Values (MergeResult::newAction, MergeResult::lastAction, MergeResult::thirdAction));

    TEST_F (UndoManagerTest, ActionsDoNotCoalesceAcrossTransactions)
    {
        auto* first = action ("A");
        // This merge would accept any successor. If it were asked across the boundary, B would
        // replace A and the total would be 10 instead of 20.
        first->merge = [] (juce::UndoableAction* incoming) { return incoming; };

        manager->beginNewTransaction ("First");
        ASSERT_TRUE (manager->perform (first));
        ASSERT_TRUE (performInOwnTransaction ("B"));

        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 20);
        EXPECT_EQ (undoEverything(), 2);
    }

    //==============================================================================
    struct SizeLimitCase
    {
        // maxUnits counts units, while the other three fields count transactions. In the test each
        // transaction holds one action of 10 units.
        int maxUnits, minTransactions, transactionsPerformed, transactionsKept;
    };

    // GoogleTest finds this through argument-dependent lookup, so it must stay in the same
    // namespace as SizeLimitCase. Without it, failure messages would show the parameter as raw
    // bytes.
    void PrintTo (const SizeLimitCase& c, std::ostream* os)
    {
        *os << "limit " << c.maxUnits << ", minimum " << c.minTransactions << ", "
            << c.transactionsPerformed << " performed";
    }

    class UndoManagerSizeLimitTest : public UndoManagerTest,
                                     public ::testing::WithParamInterface<SizeLimitCase> {};

    TEST_P (UndoManagerSizeLimitTest, OldestTransactionsAreDroppedBeyondTheLimit)
    {
        const auto c = GetParam();
        makeManager (c.maxUnits, c.minTransactions);

        for (int i = 0; i < c.transactionsPerformed; ++i)
            ASSERT_TRUE (performInOwnTransaction (std::to_string (i), 10));

        // One action per transaction makes units and live actions both follow from the
        // transactions kept: 30 kept means 300 units and 30 live actions.
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 10 * c.transactionsKept);
        EXPECT_EQ ((int) registry.alive.size(), c.transactionsKept);

        // The newest transactions are the ones kept, and all of them can be undone.
        const auto firstKept = std::to_string (c.transactionsPerformed - c.transactionsKept);
        takeJournal();
        EXPECT_EQ (undoEverything(), c.transactionsKept);
        EXPECT_EQ (journal.back(), "undo " + firstKept);
    }

    // A transaction is dropped while the units exceed the limit and the count exceeds the minimum.
    // At 10 units each, a limit of 100 would fit 10 transactions but the minimum of 30 wins,
    // whereas a limit of 400 fits 40 and so keeps 40 of 45.
    INSTANTIATE_TEST_SUITE_P (UndoManagerLimits, UndoManagerSizeLimitTest, ::testing::Values (
        SizeLimitCase { 25, 1, 2, 2 },       // 20 units fit
        SizeLimitCase { 25, 1, 3, 2 },       // 30 > 25 with 3 > 1 transactions: the first goes
        SizeLimitCase { 5, 1, 4, 1 },        // one transaction is always kept, however large
        SizeLimitCase { 0, 0, 3, 1 },        // limits below 1 count as 1
        SizeLimitCase { 100, 30, 31, 30 },   // never fewer than the minimum...
        SizeLimitCase { 100, 30, 45, 30 },
        SizeLimitCase { 400, 30, 31, 31 },   // ...and more while the units fit
        SizeLimitCase { 400, 30, 45, 40 }));

    TEST_F (UndoManagerTest, NewLimitsApplyWhenTheNextActionIsStored)
    {
        for (auto name : { "A", "B", "C" })
            ASSERT_TRUE (performInOwnTransaction (name));

        // Changing the limits deletes nothing by itself, so the total stays at 30. Storing D makes
        // 40 units, and the oldest transactions go until one is left: with two, 20 > 15 still
        // holds and 2 > 1.
        manager->setMaxNumberOfStoredUnits (15, 1);
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 30);

        ASSERT_TRUE (performInOwnTransaction ("D"));
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 10);
        EXPECT_EQ (registry.alive.size(), 1u);
    }

    TEST_F (UndoManagerTest, TrimmingKeepsUndoPositionOnTheNewestTransaction)
    {
        makeManager (25, 1);
        ASSERT_TRUE (performInOwnTransaction ("A"));
        ASSERT_TRUE (performInOwnTransaction ("B"));
        // C brings the total to 30 > 25, so A is deleted from the front. The undo position has to
        // move back with it; otherwise the descriptions and undo steps below would refer to the
        // wrong transactions.
        ASSERT_TRUE (performInOwnTransaction ("C"));

        EXPECT_EQ (manager->getUndoDescription(), "C");
        ASSERT_TRUE (manager->undo());
        EXPECT_EQ (manager->getUndoDescription(), "B");
        EXPECT_EQ (manager->getRedoDescription(), "C");
        ASSERT_TRUE (manager->undo());
        EXPECT_FALSE (manager->canUndo());
    }

    //==============================================================================
    TEST_F (UndoManagerTest, ListenersExtraActionIsPerformedFirstAndUndoneLast)
    {
        // These live on the stack while the manager lasts until TearDown, so they are removed
        // before the test ends.
        RecordingListener first (journal, "first"), second (journal, "second");
        manager->addListener (&first);
        manager->addListener (&second);
        manager->addListener (&first);  // listeners are told once

        // Limited to A by name, so no other action could trigger an extra one.
        first.extraActionFor = [&] (juce::UndoableAction* asked) -> juce::UndoableAction*
        {
            return static_cast<TestAction*> (asked)->name == "A" ? action ("extra") : nullptr;
        };

        manager->beginNewTransaction ("Remove Pin");
        ASSERT_TRUE (manager->perform (action ("A")));
        // The extra action runs as soon as the first listener returns it, before the second
        // listener is asked. There is no "before perform extra" entry, so listeners are not asked
        // about the extra action itself.
        EXPECT_EQ (takeJournal(), (Journal { "first before perform A", "perform extra",
                                             "second before perform A", "perform A" }));
        EXPECT_EQ (manager->getNumActionsInCurrentTransaction(), 2);
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 20);

        // Every listener hears of each action before it is undone, last action first;
        // redo tells only the manager's own hook.
        ASSERT_TRUE (manager->undo());
        EXPECT_EQ (takeJournal(), (Journal { "first before undo A", "second before undo A", "manager before undo A", "undo A",
                                             "first before undo extra", "second before undo extra", "manager before undo extra", "undo extra" }));
        EXPECT_FALSE (manager->canUndo());

        ASSERT_TRUE (manager->redo());
        EXPECT_EQ (takeJournal(), (Journal { "manager before redo extra", "perform extra", "manager before redo A", "perform A" }));

        // A single removal is enough although this listener was added twice: the next undo writes
        // no entry from it.
        manager->removeListener (&first);
        manager->removeListener (&second);
        ASSERT_TRUE (manager->undo());
        EXPECT_EQ (takeJournal(), (Journal { "manager before undo A", "undo A", "manager before undo extra", "undo extra" }));
    }

    TEST_F (UndoManagerTest, ExtraActionJoinsTheOpenTransactionEvenWhenTheAskedActionFails)
    {
        RecordingListener listener (journal, "listener");
        listener.extraActionFor = [&] (juce::UndoableAction*) { return action ("extra"); };
        manager->addListener (&listener);

        auto* failing = action ("failing");
        // The very first perform of this action reports failure, after the listener's extra action
        // has already been performed.
        failing->performsThatSucceed = 0;

        manager->beginNewTransaction ("Gesture");
        EXPECT_FALSE (manager->perform (failing));
        EXPECT_EQ (manager->getUndoDescription(), "Gesture");
        // The one stored action is the extra one; the failed action was deleted. The extra action
        // also opened the transaction and took its name.
        EXPECT_EQ (manager->getNumActionsInCurrentTransaction(), 1);

        manager->removeListener (&listener);
    }

    //==============================================================================
    TEST_F (UndoManagerTest, PerformIsRefusedFromInsideUndoAndRedo)
    {
        auto* reentrant = action ("A");
        // Start as true so that a false afterwards proves the nested call was made and refused.
        bool nestedPerformResult = true, nestedUndoResult = true, nestedRedoResult = true;
        bool nested = false;  // so that a manager which lets the calls through fails instead of recursing
        auto tryNestedCalls = [&]
        {
            // exchange sets the flag and returns its old value, so the outermost call sees false
            // and goes on, while a call arriving from within it sees true and returns.
            if (std::exchange (nested, true))
                return;

            nestedPerformResult = manager->perform (action ("nested"));
            nestedUndoResult = manager->undo();
            nestedRedoResult = manager->redo();
            nested = false;
        };

        ASSERT_TRUE (performInOwnTransaction ("earlier"));
        manager->beginNewTransaction ("Reentrant");
        ASSERT_TRUE (manager->perform (reentrant));
        // Set after the first perform, because a nested perform is allowed during an ordinary one
        // and would be stored. From here the callbacks run inside undo and redo only.
        reentrant->onUndo = tryNestedCalls;
        reentrant->onPerform = tryNestedCalls;

        takeJournal();
        ASSERT_TRUE (manager->undo());
        EXPECT_FALSE (nestedPerformResult);
        EXPECT_FALSE (nestedUndoResult);
        EXPECT_FALSE (nestedRedoResult);
        // No "perform nested" entry appears, so the refused action was deleted without being run.
        EXPECT_EQ (takeJournal(), (Journal { "manager before undo A", "undo A" }));
        EXPECT_EQ (manager->getUndoDescription(), "earlier");
        EXPECT_EQ (manager->getRedoDescription(), "Reentrant");

        // Back to true, or the results left over from the undo would satisfy the redo checks.
        nestedPerformResult = nestedUndoResult = nestedRedoResult = true;
        ASSERT_TRUE (manager->redo());
        EXPECT_FALSE (nestedPerformResult);
        EXPECT_FALSE (nestedUndoResult);
        EXPECT_FALSE (nestedRedoResult);
        EXPECT_EQ (takeJournal(), (Journal { "manager before redo A", "perform A" }));
        EXPECT_EQ (manager->getUndoDescription(), "Reentrant");
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 20);
        EXPECT_EQ (registry.alive.size(), 2u);  // the refused actions were deleted
    }

    TEST_F (UndoManagerTest, PerformFromInsideAnOrdinaryPerformIsStoredFirst)
    {
        auto* outer = action ("outer");
        outer->onPerform = [&]
        {
            // Acts on the first perform only, so a redo of outer, which performs it a second time,
            // would not add another inner action.
            if (outer->numPerforms == 1)
            {
                EXPECT_TRUE (manager->perform (action ("inner")));
            }
        };

        manager->beginNewTransaction ("Outer");
        ASSERT_TRUE (manager->perform (outer));
        // inner is stored while outer is still performing, so it comes first and outer second.
        // Undo therefore reverses outer before inner.
        EXPECT_EQ (manager->getNumActionsInCurrentTransaction(), 2);

        takeJournal();
        ASSERT_TRUE (manager->undo());
        EXPECT_EQ (takeJournal(), (Journal { "manager before undo outer", "undo outer", "manager before undo inner", "undo inner" }));
        EXPECT_EQ (manager->getRedoDescription(), "Outer");
    }

    //==============================================================================
    TEST_F (UndoManagerTest, FailingPerformIsDeletedAndLeavesTheHistoryAlone)
    {
        auto failingAction = [&]
        {
            auto* failing = action ("failing");
            failing->performsThatSucceed = 0;
            return failing;
        };

        // A failing first action of a gesture opens no transaction...
        manager->beginNewTransaction ("Nothing");
        EXPECT_FALSE (manager->perform (failingAction()));
        EXPECT_FALSE (manager->canUndo());
        // perform deletes an action that fails, so the caller must not touch the pointer
        // afterwards.
        EXPECT_TRUE (registry.alive.empty());

        // ...and a failing later one leaves the earlier actions of its transaction.
        manager->beginNewTransaction ("Gesture");
        ASSERT_TRUE (manager->perform (action ("A")));
        EXPECT_FALSE (manager->perform (failingAction()));
        EXPECT_EQ (manager->getNumActionsInCurrentTransaction(), 1);
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 10);

        // Null is refused with false and leaves the open transaction as it was.
        EXPECT_FALSE (manager->perform (nullptr));
        EXPECT_EQ (manager->getNumActionsInCurrentTransaction(), 1);
        EXPECT_EQ (undoEverything(), 1);
    }

    TEST_F (UndoManagerTest, FailingUndoClearsTheHistoryAndReportsFailure)
    {
        ASSERT_TRUE (performInOwnTransaction ("earlier"));
        manager->beginNewTransaction ("Gesture");
        auto* failing = action ("B");
        // Placed between A and C, so the undo gets through C, fails at B and never reaches A.
        failing->undoFails = true;
        ASSERT_TRUE (manager->perform (action ("A")));
        ASSERT_TRUE (manager->perform (failing));
        ASSERT_TRUE (manager->perform (action ("C")));

        takeJournal();
        EXPECT_FALSE (manager->undo());

        // The loop stops at the failing action; A is left as it was.
        EXPECT_EQ (takeJournal(), (Journal { "manager before undo C", "undo C", "manager before undo B", "undo B" }));
        // The whole history goes, including the untouched "earlier" transaction and the rest of
        // "Gesture": after half an undo the stored steps no longer match the state they were
        // recorded from.
        EXPECT_FALSE (manager->canUndo());
        EXPECT_FALSE (manager->canRedo());
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 0);
        EXPECT_TRUE (registry.alive.empty());

        // The next action opens a fresh transaction.
        ASSERT_TRUE (manager->perform (action ("D")));
        EXPECT_EQ (manager->getUndoDescription(), "");
        EXPECT_EQ (undoEverything(), 1);
    }

    TEST_F (UndoManagerTest, FailingRedoClearsTheHistoryAndReportsFailure)
    {
        ASSERT_TRUE (performInOwnTransaction ("earlier"));
        manager->beginNewTransaction ("Gesture");
        auto* failing = action ("B");
        // One success covers the initial perform. The redo is the second perform and fails, so C,
        // which follows B, is not redone.
        failing->performsThatSucceed = 1;
        ASSERT_TRUE (manager->perform (action ("A")));
        ASSERT_TRUE (manager->perform (failing));
        ASSERT_TRUE (manager->perform (action ("C")));
        ASSERT_TRUE (manager->undo());

        takeJournal();
        EXPECT_FALSE (manager->redo());
        EXPECT_EQ (takeJournal(), (Journal { "manager before redo A", "perform A", "manager before redo B", "perform B" }));
        EXPECT_FALSE (manager->canUndo());
        EXPECT_FALSE (manager->canRedo());
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 0);
        EXPECT_TRUE (registry.alive.empty());
    }

    //==============================================================================
    TEST_F (UndoManagerTest, UndoCurrentTransactionOnlyUndoesAnOpenTransaction)
    {
        ASSERT_TRUE (performInOwnTransaction ("A"));
        manager->beginNewTransaction ("Pending");
        // beginNewTransaction has closed A's transaction and no action has opened the pending one,
        // so there is nothing current to undo and A must stay.
        EXPECT_FALSE (manager->undoCurrentTransactionOnly());
        EXPECT_EQ (manager->getNumActionsInCurrentTransaction(), 0);
        EXPECT_EQ (manager->getUndoDescription(), "A");

        ASSERT_TRUE (manager->perform (action ("B")));
        ASSERT_TRUE (manager->perform (action ("C")));
        juce::Array<const juce::UndoableAction*> found;
        // Fills the array in the order of performing, the reverse of the undo order.
        manager->getActionsInCurrentTransaction (found);
        ASSERT_EQ (found.size(), 2);
        EXPECT_EQ (static_cast<const TestAction*> (found[0])->name, "B");
        EXPECT_EQ (static_cast<const TestAction*> (found[1])->name, "C");

        EXPECT_TRUE (manager->undoCurrentTransactionOnly());
        EXPECT_EQ (manager->getUndoDescription(), "A");
        EXPECT_FALSE (manager->undoCurrentTransactionOnly());  // undo began a new transaction
    }

    TEST_F (UndoManagerTest, ClearUndoHistoryDeletesEverythingButKeepsThePendingTransaction)
    {
        ASSERT_TRUE (performInOwnTransaction ("A"));
        ASSERT_TRUE (performInOwnTransaction ("B"));
        // Leaves A on the undo side and B on the redo side, so the clear below has to delete in
        // both directions.
        ASSERT_TRUE (manager->undo());
        manager->beginNewTransaction ("Pending");

        manager->clearUndoHistory();
        EXPECT_FALSE (manager->canUndo());
        EXPECT_FALSE (manager->canRedo());
        EXPECT_EQ (manager->getNumberOfUnitsTakenUpByStoredCommands(), 0);
        EXPECT_TRUE (registry.alive.empty());

        ASSERT_TRUE (manager->perform (action ("C")));
        // The name given before the clear still applies to the next action. After a failed undo,
        // by contrast, the next transaction has no name.
        EXPECT_EQ (manager->getUndoDescription(), "Pending");
    }

    TEST (UndoManagerActionBaseTest, UserDataStartsNull)
    {
        Journal journal;
        // Lives on the stack, as no manager takes it over. Its destructor removes it from the
        // registry when the test ends, so nothing carries over although this test has no fixture.
        TestAction action (journal, "A");
        EXPECT_EQ (action.userData1, nullptr);
        EXPECT_EQ (action.userData2, nullptr);
        EXPECT_EQ (action.userData3, nullptr);
    }
}

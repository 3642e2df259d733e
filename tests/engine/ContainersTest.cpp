/*
 * Checks how two arrays that never shrink, an object pool and an identifier generator grow, keep
 * order, reuse what they hold and treat bad input. Tests about ownership run on a fixture that
 * zeroes a static count of live objects, so the count after a step shows whether a container
 * deleted something or merely let go of it. Tests about allocation reserve room first, then open a
 * counting scope and expect zero from a long loop. Exact capacities are part of what is checked,
 * so a change to a growth rule means changing the numbers here as well.
 */
#include "containers/NonShrinkingArray.h"
#include "containers/NonShrinkingOwnedArray.h"
#include "containers/Pool.h"
#include "misc/UIDGenerator.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <vector>

namespace
{
    /** Counts live instances so that tests can see which objects a container deleted. */
    struct Counted
    {
        explicit Counted (int v) : value (v)    { ++alive; }
        ~Counted()                              { --alive; }

        // Copying is off because an implicit copy would not raise the count while its destructor
        // would still lower it, leaving the total too small.
        Counted (const Counted&) = delete;
        Counted& operator= (const Counted&) = delete;

        int value;
        static int alive;
    };

    int Counted::alive = 0;

    struct CountedObjects : public ::testing::Test
    {
        // The count is static and so outlives each test; without this reset, objects left over
        // from one test would shift the numbers in the next.
        void SetUp() override       { Counted::alive = 0; }
    };

    /** A plain record, like the connections and note-offs the engine keeps in these arrays. */
    struct Record
    {
        int source, destination;
        // The array's value searches, such as indexOf and removeValue, need this to compare
        // records, and so does EXPECT_EQ on vectors of them.
        bool operator== (const Record& other) const { return source == other.source && destination == other.destination; }
    };

    template <typename T>
    std::vector<T> contentsOf (const NonShrinkingArray<T>& a)
    {
        return std::vector<T> (a.begin(), a.end());
    }

    // Returns the raw pointers, not copies of the objects, so comparisons check identity and
    // order. The array keeps ownership, and the pointers must not be used once it has deleted the
    // objects.
    template <typename T>
    std::vector<T*> contentsOf (const NonShrinkingOwnedArray<T>& a)
    {
        std::vector<T*> v;

        for (int i = 0; i < a.size(); ++i)
            v.push_back (a[i]);

        return v;
    }
}

//==============================================================================
TEST (NonShrinkingArray, GrowsFromNothingWithHeadroomAndKeepsItsContents)
{
    NonShrinkingArray<int> a;
    EXPECT_EQ (a.size(), 0);
    EXPECT_EQ (a.getCapacity(), 0);

    // add number -> capacity after it, for every add that grows
    const std::map<int, int> growth { { 1, 6 }, { 7, 12 }, { 13, 19 }, { 20, 30 } };
    // The capacities fit the needed size plus the larger of 5 and half that size: add 7 gives 7 +
    // 5 = 12, add 13 gives 13 + 6 = 19, add 20 gives 20 + 10 = 30.
    int expectedCapacity = 0;

    for (int n = 1; n <= 30; ++n)
    {
        a.add (n * 10);

        // Adds that are not in the map must leave the capacity alone, so the last expected value
        // carries over until the next growth step.
        if (auto it = growth.find (n); it != growth.end())
            expectedCapacity = it->second;

        ASSERT_EQ (a.getCapacity(), expectedCapacity) << "after add " << n;
        ASSERT_EQ (a.size(), n);
    }

    for (int i = 0; i < 30; ++i)
        EXPECT_EQ (a[i], (i + 1) * 10);
}

TEST (NonShrinkingArray, EnsureStorageAllocatedAddsHeadroomAndNeverShrinks)
{
    NonShrinkingArray<int> a;
    a.ensureStorageAllocated (100);
    // The same headroom applies to an explicit request: 100 + 100 / 2 = 150.
    EXPECT_EQ (a.getCapacity(), 150);
    EXPECT_EQ (a.size(), 0);

    // Asking for exactly the present capacity, or for less, must neither add headroom again nor
    // give memory back.
    a.ensureStorageAllocated (150);
    a.ensureStorageAllocated (10);
    EXPECT_EQ (a.getCapacity(), 150);

    for (int i = 0; i < 50; ++i)
        a.add (i);

    // Clearing drops the elements but keeps the block, so the array can be refilled without
    // allocating.
    a.clear();
    EXPECT_EQ (a.size(), 0);
    EXPECT_EQ (a.getCapacity(), 150);

    NonShrinkingArray<int> small;
    small.ensureStorageAllocated (4);
    EXPECT_EQ (small.getCapacity(), 9); // 4 + at least 5
}

TEST (NonShrinkingArray, AddingOneOfItsOwnElementsWhileFullCopiesItBeforeGrowing)
{
    // Each size here is a full array, so the add reallocates the block the argument lives in.
    for (int fullSize : { 6, 12, 19 })
    {
        NonShrinkingArray<int> a;

        for (int i = 0; i < fullSize; ++i)
            a.add (100 + i);

        // Guards the premise of the test. If the growth rule changed, these sizes might no longer
        // be full, and the adds below would pass without ever reallocating.
        ASSERT_EQ (a.size(), a.getCapacity());

        a.add (a[0]);
        EXPECT_EQ (a[fullSize], 100) << "full at " << fullSize;

        NonShrinkingArray<Record> records;

        for (int i = 0; i < fullSize; ++i)
            records.add ({ i, -i });

        // Uses the last element this time, and a type wider than int. With 6 records the source is
        // { 5, -5 }, which is what { fullSize - 1, 1 - fullSize } gives.
        records.add (records[fullSize - 1]);
        EXPECT_EQ (records[fullSize], (Record { fullSize - 1, 1 - fullSize }));
    }
}

TEST (NonShrinkingArray, RemoveKeepsTheOrderAndIgnoresIndicesOutOfRange)
{
    NonShrinkingArray<int> a;

    for (int v : { 1, 2, 3, 4, 5 })
        a.add (v);

    a.remove (-1);
    // With five elements the last valid index is 4, so 5 is the first index past the end.
    a.remove (5);
    EXPECT_EQ (contentsOf (a), (std::vector<int> { 1, 2, 3, 4, 5 }));

    a.remove (1);
    EXPECT_EQ (contentsOf (a), (std::vector<int> { 1, 3, 4, 5 }));
    a.remove (3);
    EXPECT_EQ (contentsOf (a), (std::vector<int> { 1, 3, 4 }));
    a.remove (0);
    EXPECT_EQ (contentsOf (a), (std::vector<int> { 3, 4 }));
    // Five adds brought the capacity to 6, and three removals leave it there.
    EXPECT_EQ (a.getCapacity(), 6);
}

TEST (NonShrinkingArray, ValueOperationsFindTheFirstEqualElement)
{
    NonShrinkingArray<Record> a;
    a.add ({ 1, 2 });
    a.add ({ 3, 4 });
    a.add ({ 1, 2 });

    a.addIfNotAlreadyThere ({ 3, 4 });
    EXPECT_EQ (a.size(), 3);
    a.addIfNotAlreadyThere ({ 5, 6 });
    EXPECT_EQ (a.size(), 4);

    a.removeValue ({ 1, 2 }); // only the first of the two
    // The later { 1, 2 } moves from index 2 to index 1, which is where indexOf finds it below.
    EXPECT_EQ (contentsOf (a), (std::vector<Record> { { 3, 4 }, { 1, 2 }, { 5, 6 } }));

    a.removeValue ({ 9, 9 });
    EXPECT_EQ (a.size(), 3);
    EXPECT_EQ (a.indexOf ({ 1, 2 }), 1);
    EXPECT_EQ (a.indexOf ({ 9, 9 }), -1);
    EXPECT_TRUE (a.contains ({ 5, 6 }));
}

TEST (NonShrinkingArray, AddsAndRemovesWithinItsCapacityWithoutAllocating)
{
    NonShrinkingArray<int> a;
    a.ensureStorageAllocated (64);

    // Opened after the reservation so that its allocation is not counted. Keep helpers that
    // allocate, such as contentsOf, out of the loop.
    AllocationCounter::Scope scope;

    for (int i = 0; i < 10000; ++i)
    {
        // Each round adds two values, since i + 1 is never present yet, and removes one, so the
        // size rises by one per round. It peaks at 59 + 2 = 61 before the clear at 60, well inside
        // the capacity of 96.
        a.add (i);
        a.addIfNotAlreadyThere (i + 1);

        if (i % 3 == 0)
            a.remove (0);
        else
            a.removeValue (i);

        if (a.size() >= 60)
            a.clear();
    }

    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_EQ (a.getCapacity(), 96);
}

//==============================================================================
TEST_F (CountedObjects, OwnedArrayFitsOneObjectAndThenGrowsByAtLeastFive)
{
    NonShrinkingOwnedArray<Counted> a;
    EXPECT_EQ (a.size(), 0);
    EXPECT_EQ (a.getCapacity(), 1);

    // Growth here starts from the old capacity, not the needed size, and adds the larger of 5 and
    // half of it: 1 + 5 = 6, 6 + 5 = 11, 11 + 5 = 16, 16 + 8 = 24.
    const std::map<int, int> growth { { 2, 6 }, { 7, 11 }, { 12, 16 }, { 17, 24 } };
    int expectedCapacity = 1;

    for (int n = 1; n <= 24; ++n)
    {
        a.add (new Counted (n));

        if (auto it = growth.find (n); it != growth.end())
            expectedCapacity = it->second;

        ASSERT_EQ (a.getCapacity(), expectedCapacity) << "after add " << n;
    }

    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (a[i]->value, i + 1);

    a.ensureStorageAllocated (30);
    EXPECT_EQ (a.getCapacity(), 30); // exactly as asked, no headroom
    a.ensureStorageAllocated (10);
    EXPECT_EQ (a.getCapacity(), 30);
}

TEST_F (CountedObjects, OwnedArrayInsertsInPlaceOrAppendsOutsideTheRange)
{
    NonShrinkingOwnedArray<Counted> a;
    auto* p = new Counted (1);
    auto* q = new Counted (2);
    auto* r = new Counted (3);
    a.add (p);
    a.add (q);
    a.add (r);

    auto* x = new Counted (0);
    a.insert (x, 0);
    EXPECT_EQ (contentsOf (a), (std::vector<Counted*> { x, p, q, r }));

    auto* atSize = new Counted (4);
    // An index equal to the size appends, and so does -1 below; neither is rejected, so the array
    // still takes ownership of the object.
    a.insert (atSize, a.size());
    auto* atMinusOne = new Counted (5);
    a.insert (atMinusOne, -1);
    EXPECT_EQ (contentsOf (a), (std::vector<Counted*> { x, p, q, r, atSize, atMinusOne }));

    auto* middle = new Counted (6);
    a.insert (middle, 2);
    EXPECT_EQ (contentsOf (a), (std::vector<Counted*> { x, p, middle, q, r, atSize, atMinusOne }));

    // Reading through the original pointers shows that shifting slots moved pointers, not objects.
    EXPECT_EQ (p->value + q->value + r->value, 6);
    EXPECT_EQ (Counted::alive, 7);
}

TEST_F (CountedObjects, OwnedArrayInsertIntoAFullArrayGrowsByOneSlotButAppendingKeepsHeadroom)
{
    NonShrinkingOwnedArray<Counted> middle, end;

    for (int i = 0; i < 6; ++i)
    {
        middle.add (new Counted (i));
        end.add (new Counted (i));
    }

    // The second add took the capacity from 1 to 6, so six objects fill it exactly and the next
    // insert has to grow.
    ASSERT_EQ (middle.getCapacity(), 6);
    ASSERT_EQ (middle.size(), 6);

    // Index 3 lies inside the array, so the capacity goes to just 6 + 1 = 7, and the old elements
    // 3 to 5 move up one slot.
    middle.insert (new Counted (99), 3);
    EXPECT_EQ (middle.getCapacity(), 7);
    EXPECT_EQ (middle[3]->value, 99);
    EXPECT_EQ (middle[4]->value, 3);
    EXPECT_EQ (middle[6]->value, 5);

    // Index 6 equals the size, so this takes the append path and its growth rule: 6 + 5 = 11.
    end.insert (new Counted (99), 6);
    EXPECT_EQ (end.getCapacity(), 11);
    EXPECT_EQ (end[6]->value, 99);
}

TEST_F (CountedObjects, OwnedArrayRemovesWithOrWithoutDeletingAndIgnoresIndicesOutOfRange)
{
    NonShrinkingOwnedArray<Counted> a;
    std::vector<Counted*> objects;

    for (int i = 0; i < 5; ++i)
    {
        objects.push_back (new Counted (i));
        a.add (objects.back());
    }

    a.remove (-1, true);
    a.remove (5, true);
    EXPECT_EQ (a.size(), 5);
    EXPECT_EQ (Counted::alive, 5);
    // Reading outside the range gives null, so a null result can mean a bad index as well as a
    // null slot.
    EXPECT_EQ (a[5], nullptr);
    EXPECT_EQ (a[-1], nullptr);

    // From here objects[1] dangles. The vector holds plain pointers and does not learn of
    // deletions, so later lines compare or use the other entries.
    a.remove (1, true);
    EXPECT_EQ (Counted::alive, 4);
    EXPECT_EQ (contentsOf (a), (std::vector<Counted*> { objects[0], objects[2], objects[3], objects[4] }));

    // After the removal above, objects[3] sits at index 2. The unique_ptr takes charge of it
    // because remove with false leaves deletion to the caller; passing true would lead to a second
    // delete.
    std::unique_ptr<Counted> kept (objects[3]);
    a.remove (2, false);
    EXPECT_EQ (Counted::alive, 4);
    EXPECT_EQ (kept->value, 3);
    EXPECT_EQ (a.indexOf (objects[3]), -1);

    a.removeValue (objects[4], true);
    EXPECT_EQ (Counted::alive, 3);
    EXPECT_EQ (contentsOf (a), (std::vector<Counted*> { objects[0], objects[2] }));

    a.removeValue (kept.get(), true); // not in the array: nothing happens
    EXPECT_EQ (Counted::alive, 3);
    EXPECT_EQ (a.indexOf (objects[2]), 1);
}

TEST_F (CountedObjects, OwnedArrayRemoveLastDeletesOrHandsTheObjectOver)
{
    NonShrinkingOwnedArray<Counted> a;
    EXPECT_EQ (a.removeLast (true), nullptr);
    EXPECT_EQ (a.removeLast (false), nullptr);

    auto* first = new Counted (1);
    a.add (first);
    a.add (new Counted (2));

    // Deleting leaves nothing to hand over, so the result is null even though the array was not
    // empty. Null from removeLast (true) therefore says nothing about whether an object was
    // removed.
    EXPECT_EQ (a.removeLast (true), nullptr);
    EXPECT_EQ (Counted::alive, 1);
    EXPECT_EQ (a.size(), 1);

    std::unique_ptr<Counted> taken;

    {
        NonShrinkingOwnedArray<Counted> b;
        b.add (new Counted (3));
        taken.reset (b.removeLast (false));
        EXPECT_EQ (b.size(), 0);
    }

    // The array was destroyed, but the object it handed over is untouched.
    ASSERT_NE (taken, nullptr);
    EXPECT_EQ (taken->value, 3);
    // The two left are first, still owned by a, and the object now held by taken.
    EXPECT_EQ (Counted::alive, 2);
}

TEST_F (CountedObjects, OwnedArrayClearDeletesOnlyWhenAskedAndTheDestructorDeletesTheRest)
{
    std::vector<std::unique_ptr<Counted>> survivors;

    {
        NonShrinkingOwnedArray<Counted> a;

        for (int i = 0; i < 3; ++i)
        {
            // Both the unique_ptr and the array hold this pointer, so the array must be cleared
            // without deleting before it goes out of scope, or each object would be deleted twice.
            survivors.emplace_back (new Counted (i));
            a.add (survivors.back().get());
        }

        a.clear (false);
        EXPECT_EQ (a.size(), 0);
        EXPECT_EQ (Counted::alive, 3);
    }

    EXPECT_EQ (Counted::alive, 3); // the destructor had nothing left to delete

    {
        NonShrinkingOwnedArray<Counted> a;
        a.add (new Counted (10));
        a.add (nullptr); // null slots are skipped when deleting
        a.add (new Counted (11));
        a.clear (true);
        // The three survivors remain; objects 10 and 11 are gone.
        EXPECT_EQ (Counted::alive, 3);

        // Refills the array, null slot included, so that its destructor meets the same mix that
        // clear just handled. The count goes from 3 to 5 and back to 3.
        a.add (new Counted (12));
        a.add (nullptr);
        a.add (new Counted (13));
        EXPECT_EQ (Counted::alive, 5);
    }

    EXPECT_EQ (Counted::alive, 3);
}

TEST_F (CountedObjects, OwnedArrayMovesObjectsWithinItsCapacityWithoutAllocating)
{
    std::vector<std::unique_ptr<Counted>> objects;

    for (int i = 0; i < 8; ++i)
        objects.emplace_back (new Counted (i));

    {
        NonShrinkingOwnedArray<Counted> a;
        a.ensureStorageAllocated (16);

        AllocationCounter::Scope scope;

        for (int i = 0; i < 10000; ++i)
        {
            // An index beyond the current size appends, so the first inserts into the empty array
            // work even when i % 3 is 2.
            for (auto& o : objects)
                a.insert (o.get(), i % 3);

            a.remove (1, false);
            // The object may already have gone with the removal at index 1, in which case nothing
            // happens. Six or seven pointers are left for the loop below.
            a.removeValue (objects[(size_t) i % 8].get(), false);

            // Null marks the empty array here because no null pointers were inserted; a null slot
            // would end the loop early.
            while (a.removeLast (false) != nullptr) {}

            a.add (objects[0].get());
            // Objects belong to the vector outside, so the array must be empty before its
            // destructor runs.
            a.clear (false);
        }

        EXPECT_EQ (scope.allocations(), 0);
        EXPECT_EQ (a.getCapacity(), 16);
    }

    EXPECT_EQ (Counted::alive, 8);
}

//==============================================================================
TEST_F (CountedObjects, PoolCreatesAnObjectFromZeroWhenEmptyAndCountsItHandedOut)
{
    Pool<Counted> pool;
    EXPECT_EQ (pool.getNumHandedOut(), 0);

    // An object that is handed out is not deleted by the pool, so the test has to own it.
    std::unique_ptr<Counted> object (pool.request());
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->value, 0);
    EXPECT_EQ (pool.getNumHandedOut(), 1);
    EXPECT_EQ (pool.getNumIdle(), 0);
    EXPECT_EQ (Counted::alive, 1);
}

TEST_F (CountedObjects, PoolHandsOutTheMostRecentlyRestoredObjectFirst)
{
    {
        Pool<Counted> pool;
        auto* a = pool.request();
        auto* b = pool.request();
        EXPECT_NE (a, b);
        EXPECT_EQ (pool.getNumHandedOut(), 2);

        pool.restore (a);
        EXPECT_EQ (pool.getNumHandedOut(), 1);
        EXPECT_EQ (pool.request(), a);

        // Idle objects come back last in, first out: restoring a and then b makes the next two
        // requests return b and then a.
        pool.restore (a);
        pool.restore (b);
        EXPECT_EQ (pool.getNumHandedOut(), 0);
        EXPECT_EQ (pool.getNumIdle(), 2);
        EXPECT_EQ (pool.request(), b);
        EXPECT_EQ (pool.request(), a);
        EXPECT_EQ (Counted::alive, 2);

        // Both must go back before the scope ends, because the pool's destructor deletes just the
        // idle ones.
        pool.restore (b);
        pool.restore (a);
    }

    EXPECT_EQ (Counted::alive, 0); // the pool deleted its idle objects
}

TEST_F (CountedObjects, PoolOwnsAddedAndPreparedObjectsButNotThoseStillHandedOut)
{
    std::unique_ptr<Counted> borrowed;

    {
        Pool<Counted> pool;
        auto* added = new Counted (7);
        pool.add (added);
        // An added object counts as idle, not as one that came back, so the number handed out
        // stays at 0.
        EXPECT_EQ (pool.getNumHandedOut(), 0);

        // The added object counts towards the target, so three new ones are made. Asking for 2
        // afterwards changes nothing.
        pool.ensureNumElements (4);
        EXPECT_EQ (pool.getNumIdle(), 4);
        pool.ensureNumElements (2);
        EXPECT_EQ (pool.getNumIdle(), 4);
        EXPECT_EQ (Counted::alive, 4);

        borrowed.reset (pool.request());
        // The value is 0, not 7: the objects made by the top-up are newer than the added one and
        // are handed out first.
        EXPECT_EQ (borrowed->value, 0);
        EXPECT_EQ (pool.getNumIdle(), 3);

        // The target concerns idle objects alone. Three are idle and one is out, so one more is
        // created, making five alive.
        pool.ensureNumElements (4);
        EXPECT_EQ (pool.getNumIdle(), 4);
        EXPECT_EQ (Counted::alive, 5);
    }

    // The pool deleted its four idle objects, while the borrowed one lives on in the outer
    // unique_ptr.
    EXPECT_EQ (Counted::alive, 1);
    EXPECT_EQ (borrowed->value, 0);
}

TEST_F (CountedObjects, PoolRequestsAndRestoresWithoutAllocatingOncePrepared)
{
    Pool<Counted> pool;
    pool.ensureNumElements (8);
    Counted* out[8] = {};

    AllocationCounter::Scope scope;

    for (int i = 0; i < 10000; ++i)
    {
        // Runs through 1 to 8, so the demand never exceeds the eight prepared objects and no
        // request has to create one.
        const int n = 1 + i % 8;

        for (int k = 0; k < n; ++k)
            out[k] = pool.request();

        for (int k = 0; k < n; ++k)
            pool.restore (out[k]);
    }

    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_EQ (pool.getNumHandedOut(), 0);
    EXPECT_EQ (pool.getNumIdle(), 8);
    EXPECT_EQ (Counted::alive, 8);
}

//==============================================================================
TEST (UIDGenerator, HandsOutTheLowestFreeIdentifierFromOne)
{
    UIDGenerator uids;
    EXPECT_EQ (uids.createUID(), 1);
    EXPECT_EQ (uids.createUID(), 2);
    EXPECT_EQ (uids.createUID(), 3);
    EXPECT_FALSE (uids.isTaken (0));
    EXPECT_TRUE (uids.isTaken (2));

    uids.removeUID (2);
    EXPECT_FALSE (uids.isTaken (2));
    EXPECT_EQ (uids.createUID(), 2);
    // The gap at 2 is filled again, and 3 is still taken, so the search moves on to 4.
    EXPECT_EQ (uids.createUID(), 4);

    uids.removeUID (10); // already free
    EXPECT_EQ (uids.createUID(), 5);

    uids.reset();
    EXPECT_FALSE (uids.isTaken (3));
    EXPECT_EQ (uids.createUID(), 1);
    EXPECT_EQ (uids.createUID(), 2);
}

TEST (UIDGenerator, ReservedIdentifiersAreSkippedAndLogged)
{
    // Declared before the reservation so that its message is captured.
    CapturingLogger log;
    UIDGenerator uids;

    EXPECT_TRUE (uids.reserveUID (5));
    EXPECT_EQ (log.getLines(), juce::StringArray ("UID reserved: 5"));

    std::vector<int> sequence;

    for (int i = 0; i < 5; ++i)
        sequence.push_back (uids.createUID());

    // Reserving 5 does not move the starting point: the identifiers below it are used first, then
    // 5 is skipped.
    EXPECT_EQ (sequence, (std::vector<int> { 1, 2, 3, 4, 6 }));

    // Reserving a taken identifier still returns true, so the result does not tell whether it was
    // free before.
    EXPECT_TRUE (uids.reserveUID (2)); // already taken: stays taken
    EXPECT_EQ (uids.createUID(), 7);

    EXPECT_TRUE (uids.reserveUID (UIDGenerator::maxReservableUID));
    EXPECT_TRUE (uids.isTaken (UIDGenerator::maxReservableUID));
    EXPECT_TRUE (log.contains ("UID reserved: " + juce::String (UIDGenerator::maxReservableUID)));
}

TEST (UIDGenerator, RefusesToReserveIdentifiersOutOfRange)
{
    CapturingLogger log;
    UIDGenerator uids;

    // Covers both sides next to the valid range and the extremes of int. isTaken must answer false
    // for all of them too.
    for (int id : { 0, -1, INT_MIN, UIDGenerator::maxReservableUID + 1, INT_MAX })
    {
        EXPECT_FALSE (uids.reserveUID (id)) << id;
        EXPECT_FALSE (uids.isTaken (id)) << id;
    }

    EXPECT_FALSE (log.contains ("UID reserved"));
    // Refused reservations leave no trace, so numbering still starts at 1.
    EXPECT_EQ (uids.createUID(), 1);
    EXPECT_EQ (uids.createUID(), 2);
}

/*
 * Tests zones, the list that owns them, the undoable edits on that list and their saved form.
 * ZoneList changes its contents under a shared lock and reports to listeners, so NoticeLog records
 * each notice together with the state of the lock at that moment. Ownership moves between the list
 * and the undo actions, and CountedZone makes that visible by counting live zones. PlayingZone
 * stands for a derived zone whose own setting has to travel through copy, swap and chunk along
 * with the base part. The chunk tests write zones to bytes and read them back, whole, cut short or
 * damaged.
 */
#include "audio/zones/Zone.h"
#include "misc/Chunk.h"
#include "misc/UndoManagerEx.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
    /** Whether the lock is held by some thread, asked from another one (the lock is
        re-entrant, so the holder itself could always enter it again). */
    bool isLocked (juce::CriticalSection& lock)
    {
        // launch::async forces a separate thread; a deferred call would run on the caller's thread
        // and, if that one held the lock, enter it again and report it free. tryEnter does not
        // wait, so a caller that holds the lock can wait for the answer without a deadlock.
        return std::async (std::launch::async, [&lock]
        {
            if (! lock.tryEnter())
                return true;

            // The probe got the lock and has to give it back, or its thread would end while still
            // owning it.
            lock.exit();
            return false;
        }).get();
    }

    /** A zone that counts how many of its kind are alive, so that every zone can be
        checked to be deleted exactly once (a second delete is AddressSanitizer's). */
    class CountedZone : public Zone
    {
    public:
        CountedZone (int& liveCount, const juce::String& zoneName) : live (liveCount)
        {
            ++live;
            name = zoneName;
        }

        ~CountedZone() override    { --live; }

    private:
        // Refers to the test's counter, which therefore has to outlive every zone made with it.
        int& live;
    };

    /** A zone with one setting of its own, extended the way a module's zones extend the
        base: the base part first, then the own setting, and only between zones of the
        same kind. */
    class PlayingZone : public Zone
    {
    public:
        explicit PlayingZone (juce::CriticalSection* lockToWatch = nullptr) : watchedLock (lockToWatch) {}

        void copyFrom (Zone* other) override
        {
            // For a zone of another kind the cast gives null and nothing is copied, not even the
            // base part, so a zone cannot end up half changed.
            if (auto* playing = dynamic_cast<PlayingZone*> (other))
            {
                Zone::copyFrom (other);
                rootKey = playing->rootKey;
            }
        }

        void swapWith (Zone* other) override
        {
            // Looked up before the exchange and while the list's call is still running, which is
            // the moment the lock has to be held.
            if (watchedLock != nullptr)
                swappedUnderLock = isLocked (*watchedLock);

            if (auto* playing = dynamic_cast<PlayingZone*> (other))
            {
                Zone::swapWith (other);
                std::swap (rootKey, playing->rootKey);
            }
        }

        Chunk* createChunk() override
        {
            auto* chunk = new Chunk (1, "PlayingZone");
            // The base part is nested as its own sub-chunk, so the base class can gain items
            // without moving rootKey. The caller owns the returned chunk.
            chunk->addChunk ("zone", Zone::createChunk());
            chunk->addInt32 ("rootKey", rootKey);
            return chunk;
        }

        void restorePlaying (Chunk& chunk)
        {
            // Reads the items in the order createChunk wrote them, the nested base first and
            // rootKey second, so the two methods have to change together.
            chunk.top();
            restoreFromChunk (chunk.getChunk (true));
            rootKey = chunk.getInt32();
        }

        // -1 is no key, so a restore or copy that forgot this field would be noticed.
        int rootKey = -1;
        bool swappedUnderLock = false;

    private:
        // May be null, as it is for zones that are not the receiver of a watched swap.
        juce::CriticalSection* watchedLock;
    };

    /** Writes down every notice, with the zone it concerns and whether the list's lock
        was held at that moment. */
    class NoticeLog : public ZoneList::Listener
    {
    public:
        explicit NoticeLog (juce::CriticalSection* lockToWatch) : lock (lockToWatch) {}

        void zoneListZoneAboutToBeRemoved (ZoneList* list, int index) override
        {
            write ("removing " + std::to_string (index) + " " + nameAt (list, index));
        }

        void zoneListZoneAboutToBeRemovedLocked (ZoneList* list, int index) override
        {
            write ("removing-locked " + std::to_string (index) + " " + nameAt (list, index));
        }

        void zoneListChanged (ZoneList*) override
        {
            write ("changed");
        }

        std::vector<std::string> take()
        {
            auto taken = std::move (notices);
            // A moved-from vector is left in an unspecified state, so it is cleared before the
            // next notices are collected.
            notices.clear();
            return taken;
        }

    private:
        static std::string nameAt (ZoneList* list, int index)
        {
            // Looks the zone up in the list during the notice itself, so a name in the log also
            // proves that the zone was still listed at that index.
            auto* zone = list->get (index);
            return zone != nullptr ? zone->name.toStdString() : "<none>";
        }

        void write (const std::string& notice)
        {
            // The list calls listeners on its own thread, possibly while holding the lock, and
            // isLocked asks from another one. Without a lock to watch, no notice gets the suffix.
            notices.push_back (lock != nullptr && isLocked (*lock) ? notice + " [locked]" : notice);
        }

        juce::CriticalSection* lock;
        std::vector<std::string> notices;
    };

    // Joins the names with single spaces, so one string comparison checks both the order and the
    // number of zones.
    std::string namesOf (const ZoneList& list)
    {
        std::string names;

        for (int i = 0; i < list.size(); ++i)
            names += (i > 0 ? " " : "") + list.get (i)->name.toStdString();

        return names;
    }

    void setKeys (Zone& zone, int low, int high)
    {
        // Gives both bounds of a side the same value.
        zone.lowKey0 = zone.lowKey1 = low;
        zone.highKey0 = zone.highKey1 = high;
    }

    std::vector<uint8_t> bytesOf (const Chunk& chunk)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (chunk.write (out));
        auto* data = static_cast<const uint8_t*> (out.getData());
        return { data, data + out.getDataSize() };
    }

    std::unique_ptr<Chunk> chunkFrom (const std::vector<uint8_t>& bytes, bool* readOk = nullptr)
    {
        auto chunk = std::make_unique<Chunk> (0, "");
        // The stream reads the bytes in place without copying them. That is enough because it is
        // finished with before this function returns.
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        const bool ok = chunk->read (in);

        if (readOk != nullptr)
            *readOk = ok;

        // The chunk is returned even when the read failed, since the damage tests go on to restore
        // from whatever was read.
        return chunk;
    }

    using Notices = std::vector<std::string>;
}

//==============================================================================
TEST (Zone, NewZoneCoversEveryKeyAndVelocity)
{
    const Zone zone;
    EXPECT_EQ (zone.name, "Unnamed Zone");
    // The comparisons list the bounds as low 0, low 1, high 0, high 1 throughout.
    EXPECT_EQ (std::vector<int> ({ zone.lowKey0, zone.lowKey1, zone.highKey0, zone.highKey1 }),
               std::vector<int> ({ 0, 0, 127, 127 }));
    EXPECT_EQ (std::vector<int> ({ zone.lowVelocity0, zone.lowVelocity1, zone.highVelocity0, zone.highVelocity1 }),
               std::vector<int> ({ 0, 0, 127, 127 }));
}

TEST (Zone, CopyAndSwapMoveNameAndKeysButNeverTheVelocityBounds)
{
    // Every bound gets its own value, so a mixed-up pair would show. Base 10 gives keys 10 to 13
    // and velocities 14 to 17; base 60 gives 60 to 63 and 64 to 67.
    auto makeZone = [] (const char* zoneName, int base)
    {
        auto zone = std::make_unique<Zone>();
        zone->name = zoneName;
        zone->lowKey0 = base;       zone->lowKey1 = base + 1;
        zone->highKey0 = base + 2;  zone->highKey1 = base + 3;
        zone->lowVelocity0 = base + 4;  zone->lowVelocity1 = base + 5;
        zone->highVelocity0 = base + 6; zone->highVelocity1 = base + 7;
        return zone;
    };

    auto keysOf = [] (const Zone& z) { return std::vector<int> { z.lowKey0, z.lowKey1, z.highKey0, z.highKey1 }; };
    auto velocitiesOf = [] (const Zone& z) { return std::vector<int> { z.lowVelocity0, z.lowVelocity1, z.highVelocity0, z.highVelocity1 }; };

    auto a = makeZone ("Bass", 10);
    auto b = makeZone ("Lead", 60);

    a->swapWith (b.get());
    EXPECT_EQ (a->name, "Lead");
    EXPECT_EQ (b->name, "Bass");
    EXPECT_EQ (keysOf (*a), std::vector<int> ({ 60, 61, 62, 63 }));
    EXPECT_EQ (keysOf (*b), std::vector<int> ({ 10, 11, 12, 13 }));
    // Names and keys have changed places, but each zone still has the velocities it was made with.
    EXPECT_EQ (velocitiesOf (*a), std::vector<int> ({ 14, 15, 16, 17 }));
    EXPECT_EQ (velocitiesOf (*b), std::vector<int> ({ 64, 65, 66, 67 }));

    // After the swap b holds "Bass" and keys 10 to 13, so the copy brings a back to its first
    // state. Its velocities stay 14 to 17 although b's are 64 to 67.
    a->copyFrom (b.get());
    EXPECT_EQ (a->name, "Bass");
    EXPECT_EQ (keysOf (*a), std::vector<int> ({ 10, 11, 12, 13 }));
    EXPECT_EQ (velocitiesOf (*a), std::vector<int> ({ 14, 15, 16, 17 }));
}

//==============================================================================
class ZoneListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Index -1 appends, so the list starts as A B C. The log is attached afterwards and
        // emptied, so that each test sees just its own notices.
        for (auto* n : { "A", "B", "C" })
            list.insert (-1, new CountedZone (live, n));

        list.addListener (&log);
        log.take();
    }

    void TearDown() override
    {
        // The history goes first: undo actions that hold a zone out of the list delete it here,
        // and the list then deletes the zones it still has. The count reaches 0 only if each zone
        // had exactly one owner.
        undoManager.clearUndoHistory();
        list.removeAll (true);
        EXPECT_EQ (live, 0) << "every zone is deleted exactly once";
    }

    Zone* newZone (const char* zoneName)    { return new CountedZone (live, zoneName); }

    // Declared first, and so destroyed last, because zones count themselves down through a
    // reference to it. The lock likewise outlives the list and the log that are given its address.
    int live = 0;
    juce::CriticalSection lock;
    ZoneList list { &lock };
    NoticeLog log { &lock };
    UndoManagerEx undoManager { 10000, 30 };
};

// Index -1 and anything at or past the size append; an index inside the list puts the zone in
// front of the one there. The single notice carries no lock mark, so listeners are free to take
// the lock themselves.
TEST_F (ZoneListTest, InsertPlacesTheZoneAndTellsOnceWithoutTheLock)
{
    struct Case { int index; const char* expected; };

    for (const Case& c : { Case { -1, "A B C X" }, Case { 3, "A B C X" }, Case { 99, "A B C X" },
                           Case { 0, "X A B C" }, Case { 2, "A B X C" } })
    {
        SCOPED_TRACE (c.index);
        Zone* x = newZone ("X");
        list.insert (c.index, x);
        EXPECT_EQ (namesOf (list), c.expected);
        EXPECT_EQ (log.take(), Notices ({ "changed" }));
        // Takes X out by where it actually landed and drops those notices, so every case starts
        // from A B C again.
        list.remove (list.indexOf (x), true);
        log.take();
    }

    EXPECT_EQ (live, 3);
}

TEST_F (ZoneListTest, RemoveTellsThreeNoticesAndHoldsTheLockOnlyForTheLockedOne)
{
    Zone* b = list.get (1);
    // With false the caller gets the zone and has to delete it; with true, as below, the list
    // deletes it and returns null.
    std::unique_ptr<Zone> removed (list.remove (1, false));

    EXPECT_EQ (removed.get(), b);
    EXPECT_EQ (namesOf (list), "A C");
    // The zone is still listed while the locked notice runs, so a listener can find
    // what the audio thread holds of it.
    EXPECT_EQ (log.take(), Notices ({ "removing 1 B", "removing-locked 1 B [locked]", "changed" }));

    EXPECT_EQ (list.remove (0, true), nullptr);
    // Three zones less A: C is still listed and B is held by the pointer above.
    EXPECT_EQ (live, 2) << "the removed zone is deleted when asked";
    EXPECT_EQ (namesOf (list), "C");
    log.take();

    // One zone is left, so 1 is the first index past the end.
    for (int badIndex : { -1, 1, 50 })
    {
        EXPECT_EQ (list.remove (badIndex, true), nullptr);
        EXPECT_EQ (list.get (badIndex), nullptr);
    }

    EXPECT_TRUE (log.take().empty()) << "nobody is told of a removal that did not happen";
}

TEST_F (ZoneListTest, SwapGoesThroughTheListedZonesOwnExchangeUnderTheLock)
{
    ZoneList playing (&lock);
    NoticeLog playingLog (&lock);

    // On the heap, because the list owns its zones, whereas edited below stays on the stack. That
    // works because the swap exchanges contents and not pointers, so neither object changes its
    // owner.
    auto* listed = new PlayingZone (&lock);
    listed->name = "Drums";
    listed->rootKey = 36;
    playing.insert (-1, listed);
    playing.addListener (&playingLog);

    PlayingZone edited;
    edited.copyFrom (listed);
    edited.name = "Drums 2";
    edited.rootKey = 48;
    setKeys (edited, 36, 51);

    playing.swapZoneWith (0, edited);
    // The flag is set on the listed zone, which shows that the list calls swapWith on its own zone
    // and passes the edited one as the argument.
    EXPECT_TRUE (listed->swappedUnderLock);
    EXPECT_EQ (listed->name, "Drums 2");
    EXPECT_EQ (listed->rootKey, 48) << "a derived zone exchanges its own settings too";
    EXPECT_EQ (listed->highKey1, 51);
    EXPECT_EQ (edited.name, "Drums");
    EXPECT_EQ (edited.rootKey, 36);
    EXPECT_EQ (playingLog.take(), Notices ({ "changed" }));

    // Both indices lie outside a list of one zone, so nothing is exchanged and no notice goes out.
    playing.swapZoneWith (1, edited);
    playing.swapZoneWith (-1, edited);
    EXPECT_EQ (edited.name, "Drums");
    EXPECT_TRUE (playingLog.take().empty());
}

TEST_F (ZoneListTest, ListenersAreToldInOrderEvenWhenOneLeavesDuringANotice)
{
    struct Leaving : ZoneList::Listener
    {
        std::vector<std::string>& order;
        std::string id;
        bool leave;
        Leaving (std::vector<std::string>& o, std::string i, bool l) : order (o), id (std::move (i)), leave (l) {}

        void zoneListChanged (ZoneList* l) override
        {
            order.push_back (id);

            // Removes itself from inside the notice, which shifts the listeners behind it. A plain
            // forward loop over the list would then skip "third".
            if (leave)
                l->removeListener (this);
        }
    };

    std::vector<std::string> order;
    Leaving first (order, "first", false), second (order, "second", true), third (order, "third", false);
    // Leaves the three local listeners as the ones that are told.
    list.removeListener (&log);

    // second is added twice, yet it is told once below, so adding a listener again has no effect.
    for (auto* l : { &first, &second, &third, &second })
        list.addListener (l);

    list.notifyListenersOfZoneListChange();
    EXPECT_EQ (order, Notices ({ "first", "second", "third" }));

    order.clear();
    list.notifyListenersOfZoneListChange();
    EXPECT_EQ (order, Notices ({ "first", "third" }));

    // These listeners die with the test body, while TearDown still removes zones and sends
    // notices. They have to leave before that.
    list.removeListener (&first);
    list.removeListener (&third);
}

//==============================================================================
TEST_F (ZoneListTest, AddZoneAppendsPastTheEndAndUndoTakesTheSameZoneOut)
{
    Zone* x = newZone ("X");
    ASSERT_TRUE (undoManager.perform (new Undoableaction_ZoneList_AddZone (&list, 10, x), "Add Zone"));
    // The requested index of 10 is past the end, so X lands at 3.
    EXPECT_EQ (list.indexOf (x), 3);
    EXPECT_EQ (log.take(), Notices ({ "changed" }));

    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (namesOf (list), "A B C");
    EXPECT_EQ (log.take(), Notices ({ "removing 3 X", "removing-locked 3 X [locked]", "changed" }));
    EXPECT_EQ (live, 4) << "undo keeps the zone for redo";

    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (list.indexOf (x), 3) << "redo puts the very same zone back";

    // A zone inserted behind the history's back moves X; undo still takes out X, not
    // the zone that now sits at X's old index (which would then be lost while X,
    // still listed, would be deleted by the action).
    list.insert (0, newZone ("Y"));
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (namesOf (list), "Y A B C");
    undoManager.clearUndoHistory();
    // A, B, C and Y remain. X was out of the list when the history was cleared, so its action
    // deleted it.
    EXPECT_EQ (live, 4);
}

TEST_F (ZoneListTest, AddZoneDeletesItsZoneOnlyWhenDroppedWhileTheZoneIsOutOfTheList)
{
    // performed, then the history is cleared: the list keeps the zone
    undoManager.perform (new Undoableaction_ZoneList_AddZone (&list, -1, newZone ("X")));
    undoManager.clearUndoHistory();
    EXPECT_EQ (namesOf (list), "A B C X");
    EXPECT_EQ (live, 4);

    // undone, then cleared: the action deletes the zone
    undoManager.perform (new Undoableaction_ZoneList_AddZone (&list, 0, newZone ("Y")));
    undoManager.undo();
    undoManager.clearUndoHistory();
    // Y is gone, and A, B, C and X are left.
    EXPECT_EQ (live, 4);

    // undone, then dropped with the redo branch when a new edit comes
    undoManager.beginNewTransaction();
    undoManager.perform (new Undoableaction_ZoneList_AddZone (&list, 1, newZone ("Z")));
    undoManager.undo();
    undoManager.beginNewTransaction();
    // X is at index 3 once Z has been undone. Performing this new edit discards the redo branch
    // and with it the action that holds Z.
    undoManager.perform (new Undoableaction_ZoneList_RemoveZone (&list, 3));
    EXPECT_EQ (namesOf (list), "A B C");
    EXPECT_EQ (live, 4) << "Z is gone, X is still held by the remove action";

    // never performed (an undo manager refuses actions while undoing or redoing)
    delete new Undoableaction_ZoneList_AddZone (&list, 0, newZone ("W"));
    EXPECT_EQ (live, 4);
    EXPECT_EQ (namesOf (list), "A B C");
}

TEST_F (ZoneListTest, RemoveZoneUndoPutsTheSameZoneBackAtItsIndex)
{
    Zone* b = list.get (1);
    ASSERT_TRUE (undoManager.perform (new Undoableaction_ZoneList_RemoveZone (&list, 1), "Remove Zone"));
    EXPECT_EQ (namesOf (list), "A C");
    EXPECT_EQ (log.take(), Notices ({ "removing 1 B", "removing-locked 1 B [locked]", "changed" }));
    // B has left the list but is kept alive by the action, which needs the same object for undo.
    EXPECT_EQ (live, 3);

    ASSERT_TRUE (undoManager.undo());
    // Compares pointers, not names: later actions in a history may refer to the zone itself, so
    // undo must not put a copy back.
    EXPECT_EQ (list.get (1), b);
    EXPECT_EQ (log.take(), Notices ({ "changed" }));

    // Dropped in the undone state, the zone belongs to the list again.
    undoManager.clearUndoHistory();
    EXPECT_EQ (live, 3);

    // Dropped in the performed state, the action deletes the zone it holds.
    undoManager.perform (new Undoableaction_ZoneList_RemoveZone (&list, 0));
    undoManager.clearUndoHistory();
    EXPECT_EQ (namesOf (list), "B C");
    // A is deleted with the action that held it, leaving B and C.
    EXPECT_EQ (live, 2);
}

TEST_F (ZoneListTest, RemoveZoneOfAnIndexOutsideTheListDoesNothingEitherWay)
{
    // The action reports success though it found no zone. Undo then has nothing to put back, and
    // redo finds nothing again.
    ASSERT_TRUE (undoManager.perform (new Undoableaction_ZoneList_RemoveZone (&list, 7)));
    ASSERT_TRUE (undoManager.undo());
    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (namesOf (list), "A B C");
    EXPECT_TRUE (log.take().empty());
}

TEST_F (ZoneListTest, SwapZonePerformAndUndoAreOneExchange)
{
    // Starts as a copy of the listed zone and changes just what the edit is about. The action
    // takes this object over and exchanges contents with the listed zone.
    auto* edit = newZone ("B");
    edit->copyFrom (list.get (1));
    edit->name = "Bells";
    setKeys (*edit, 40, 52);

    ASSERT_TRUE (undoManager.perform (new Undoableaction_ZoneList_SwapZone (&list, 1, edit, ZoneSwapKind::settings), "Change Zone"));
    EXPECT_EQ (list.get (1)->name, "Bells");
    EXPECT_EQ (list.get (1)->lowKey1, 40);
    EXPECT_EQ (log.take(), Notices ({ "changed" }));

    // After perform the held zone contains the old settings, so undoing is the same exchange again
    // and needs no separate record of them.
    ASSERT_TRUE (undoManager.undo());
    EXPECT_EQ (list.get (1)->name, "B");
    EXPECT_EQ (list.get (1)->lowKey1, 0);
    EXPECT_EQ (list.get (1)->highKey0, 127);

    ASSERT_TRUE (undoManager.redo());
    EXPECT_EQ (list.get (1)->name, "Bells");
    EXPECT_EQ (list.get (1)->highKey1, 52);
}

TEST_F (ZoneListTest, SwapsOfOneKindOnOneZoneMergeAndUndoToTheFirstSettings)
{
    // Performs one edit the way a user gesture would: copy the listed zone, change the copy, and
    // hand it over with its kind. Edits merge when kind and zone both match the previous action of
    // the same transaction.
    auto swap = [this] (int index, ZoneSwapKind kind, std::function<void (Zone&)> change)
    {
        auto* edit = newZone ("");
        edit->copyFrom (list.get (index));
        change (*edit);
        return undoManager.perform (new Undoableaction_ZoneList_SwapZone (&list, index, edit, kind));
    };

    // two renames in one transaction
    undoManager.beginNewTransaction ("Rename");
    swap (1, ZoneSwapKind::rename, [] (Zone& z) { z.name = "B1"; });
    // This edit started from "B1". The merged action has to keep the older settings, "B", or undo
    // would stop at the name in between. The second edit's zone is deleted by the merge.
    swap (1, ZoneSwapKind::rename, [] (Zone& z) { z.name = "B2"; });
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 1);
    EXPECT_EQ (live, 4) << "the merged action keeps one held zone";
    undoManager.undo();
    EXPECT_EQ (list.get (1)->name, "B");
    undoManager.redo();
    EXPECT_EQ (list.get (1)->name, "B2");

    // a low-key drag then a high-key drag stay two steps of one transaction
    undoManager.beginNewTransaction ("Keys");
    swap (0, ZoneSwapKind::lowKey, [] (Zone& z) { z.lowKey0 = z.lowKey1 = 20; });
    // Same zone but another kind, so the actions are not merged.
    swap (0, ZoneSwapKind::highKey, [] (Zone& z) { z.highKey0 = z.highKey1 = 90; });
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 2);

    // edits of one kind on two different zones never trade settings
    undoManager.beginNewTransaction ("Moves");
    swap (0, ZoneSwapKind::move, [] (Zone& z) { setKeys (z, 30, 40); });
    // Same kind but another zone. Merging these would write the settings of zone 2 into zone 0 on
    // undo.
    swap (2, ZoneSwapKind::move, [] (Zone& z) { setKeys (z, 50, 60); });
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 2);

    undoManager.undo();
    // One undo takes back both moves, since they share a transaction, and leaves the key drags of
    // the transaction before it: 20 and 90.
    EXPECT_EQ (std::vector<int> ({ list.get (0)->lowKey0, list.get (0)->highKey1 }), std::vector<int> ({ 20, 90 }));
    EXPECT_EQ (std::vector<int> ({ list.get (2)->lowKey0, list.get (2)->highKey1 }), std::vector<int> ({ 0, 127 }));
    undoManager.undo();
    EXPECT_EQ (std::vector<int> ({ list.get (0)->lowKey0, list.get (0)->highKey1 }), std::vector<int> ({ 0, 127 }));
}

//==============================================================================
TEST (ZoneChunk, ZoneWritesItsNameAndEightBoundsInOrder)
{
    Zone zone;
    std::unique_ptr<Chunk> chunk (zone.createChunk());

    EXPECT_EQ (chunk->getId(), 1u);
    EXPECT_STREQ (chunk->getName(), "Zone");

    std::vector<std::string> items;

    // Walks the items in stored order. That order is part of the format, because restoring goes by
    // position and type; the damage cases below name their numbers "v" and are still read.
    for (chunk->top(); chunk->hasMoreItems(); chunk->advance())
        items.push_back (std::string (chunk->getItemName()) + (chunk->getItemType() == Chunk::TypeString ? ":string" : ":int32"));

    EXPECT_EQ (items, Notices ({ "name:string", "lowKey0:int32", "lowKey1:int32", "highKey0:int32", "highKey1:int32",
                                 "lowVelocity0:int32", "lowVelocity1:int32", "highVelocity0:int32", "highVelocity1:int32" }));
}

TEST (ZoneChunk, ZoneListSurvivesSavingAndLoading)
{
    ZoneList saved (nullptr);

    for (int i = 0; i < 3; ++i)
    {
        auto* zone = new Zone();
        // The middle name holds a two-byte UTF-8 character, so a name stored byte by byte in the
        // wrong encoding would not compare equal.
        zone->name = juce::String::fromUTF8 (i == 1 ? "Fl\xc3\xb6te" : "Zone") + juce::String (i);
        // Each zone gets its own numbers. Zone 2 has keys 20, 21, 25 and 26 and velocities -6,
        // 1002, 102 and 14; the keys are inside 0 to 127, so no clamping hides an error.
        zone->lowKey0 = 10 * i;      zone->lowKey1 = 10 * i + 1;
        zone->highKey0 = 10 * i + 5; zone->highKey1 = 10 * i + 6;
        zone->lowVelocity0 = -3 * i; zone->lowVelocity1 = 1000 + i;  // kept whatever they are
        zone->highVelocity0 = 100 + i; zone->highVelocity1 = 7 * i;
        saved.insert (-1, zone);
    }

    std::unique_ptr<Chunk> written (saved.createChunk());
    EXPECT_EQ (written->getId(), 1u);
    EXPECT_STREQ (written->getName(), "zones");

    bool readOk = false;
    auto read = chunkFrom (bytesOf (*written), &readOk);
    ASSERT_TRUE (readOk);

    ZoneList restored (nullptr);
    NoticeLog log (nullptr);
    // Gives the list a zone of its own, to show that restoring clears it first.
    restored.insert (-1, new Zone());
    restored.addListener (&log);
    restored.restoreFromChunk (read.get());

    ASSERT_EQ (restored.size(), 3) << "the zones it had are replaced";

    for (int i = 0; i < 3; ++i)
    {
        const Zone& a = *saved.get (i);
        const Zone& b = *restored.get (i);
        EXPECT_EQ (a.name, b.name);
        EXPECT_EQ (std::vector<int> ({ a.lowKey0, a.lowKey1, a.highKey0, a.highKey1, a.lowVelocity0, a.lowVelocity1, a.highVelocity0, a.highVelocity1 }),
                   std::vector<int> ({ b.lowKey0, b.lowKey1, b.highKey0, b.highKey1, b.lowVelocity0, b.lowVelocity1, b.highVelocity0, b.highVelocity1 }));
    }

    // The first three notices are the removal of the old zone. The other three are one change per
    // inserted zone. No lock was given, so the locked notice has no lock mark.
    EXPECT_EQ (log.take(), Notices ({ "removing 0 Unnamed Zone", "removing-locked 0 Unnamed Zone", "changed", "changed", "changed", "changed" }));
}

TEST (ZoneChunk, DerivedZonesSaveAndRestoreThroughTheirOwnHooks)
{
    ZoneList saved (nullptr);
    auto* zone = new PlayingZone();
    zone->name = "Pad";
    zone->rootKey = 55;
    setKeys (*zone, 48, 72);
    saved.insert (-1, zone);

    std::unique_ptr<Chunk> written (saved.createChunk());
    auto read = chunkFrom (bytesOf (*written));

    ZoneList restored (nullptr);
    // The factory is called with each zone's sub-chunk and decides which kind of zone to build.
    // The list takes over what it returns. Without one, plain Zone objects would be made and
    // rootKey would be lost.
    restored.restoreFromChunk (read.get(), [] (Chunk& zoneChunk) -> Zone*
    {
        auto* z = new PlayingZone();
        z->restorePlaying (zoneChunk);
        return z;
    });

    // The cast fails for a plain Zone, so this checks the kind that was restored as well as its
    // values.
    auto* back = dynamic_cast<PlayingZone*> (restored.get (0));
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->name, "Pad");
    EXPECT_EQ (back->rootKey, 55);
    EXPECT_EQ (back->highKey1, 72);
}

TEST (ZoneChunk, DamagedZoneChunksKeepWhatCannotBeRead)
{
    struct Case
    {
        const char* what;
        std::function<void (Chunk&)> fill;
        const char* name;
        std::vector<int> keys;         // lowKey0, lowKey1, highKey0, highKey1
        std::vector<int> velocities;
        bool readError;
    };

    const int big = std::numeric_limits<int32_t>::max();
    const int small = std::numeric_limits<int32_t>::min();

    // A missing item keeps its default and marks the chunk with a read error. Two keys present
    // give 5 and 6, and the other bounds stay 127 or at their velocity defaults.
    const Case cases[] = {
        { "empty", [] (Chunk&) {}, "Unnamed Zone", { 0, 0, 127, 127 }, { 0, 0, 127, 127 }, true },
        { "name only", [] (Chunk& c) { c.addString ("name", "Keys"); },
          "Keys", { 0, 0, 127, 127 }, { 0, 0, 127, 127 }, true },
        { "cut after two keys", [] (Chunk& c) { c.addString ("name", "Keys"); c.addInt32 ("lowKey0", 5); c.addInt32 ("lowKey1", 6); },
          "Keys", { 5, 6, 127, 127 }, { 0, 0, 127, 127 }, true },
        { "item of another type", [] (Chunk& c) { c.addString ("name", "Keys"); c.addInt32 ("lowKey0", 5); c.addFloat ("lowKey1", 6.0f);
                                                  // Reading stops at the float that stands where an
                                                  // integer belongs. The 7 after it is ignored, and
                                                  // highKey0 stays 127.
                                                  c.addInt32 ("highKey0", 7); },
          "Keys", { 5, 0, 127, 127 }, { 0, 0, 127, 127 }, true },
        { "keys outside the MIDI range", [&] (Chunk& c) { c.addString ("name", "Wide"); c.addInt32 ("lowKey0", -5); c.addInt32 ("lowKey1", small);
                                                          // Keys are clamped into 0 to 127: -5 and the
                                                          // smallest integer become 0, 128 and the largest
                                                          // become 127. Velocities are kept as stored.
                                                          // Clamping is not a read error.
                                                          c.addInt32 ("highKey0", 128); c.addInt32 ("highKey1", big);
                                                          for (int v : { -1, 500, big, small }) c.addInt32 ("v", v); },
          "Wide", { 0, 0, 127, 127 }, { -1, 500, big, small }, false },
        { "name not UTF-8", [] (Chunk& c) { c.addString ("name", "\xff\xfe bad"); for (int v = 1; v <= 8; ++v) c.addInt32 ("v", v); },
          "Unnamed Zone", { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, false },
        { "name with an overlong NUL", [] (Chunk& c) { c.addString ("name", "\xc0\x80 then more than the String would hold");
                                                       // c0 80 is a two-byte spelling of NUL that UTF-8
                                                       // does not allow. As with the other bad name, the
                                                       // name is refused and the default stays, but the
                                                       // eight numbers behind it are still read.
                                                       for (int v = 1; v <= 8; ++v) c.addInt32 ("v", v); },
          "Unnamed Zone", { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Chunk written (1, "Zone");
        c.fill (written);
        // Goes through bytes, so that the restore sees a chunk that was read and not the one just
        // filled.
        auto read = chunkFrom (bytesOf (written));

        Zone zone;
        zone.restoreFromChunk (read.get());
        EXPECT_EQ (zone.name, juce::String (c.name));
        EXPECT_EQ (std::vector<int> ({ zone.lowKey0, zone.lowKey1, zone.highKey0, zone.highKey1 }), c.keys);
        EXPECT_EQ (std::vector<int> ({ zone.lowVelocity0, zone.lowVelocity1, zone.highVelocity0, zone.highVelocity1 }), c.velocities);
        EXPECT_EQ (read->hasReadError(), c.readError) << "the caller learns that items were missing";
    }

    // A null chunk is accepted and leaves the zone as it was.
    Zone untouched;
    untouched.restoreFromChunk (nullptr);
    EXPECT_EQ (untouched.name, "Unnamed Zone");
}

TEST (ZoneChunk, DamagedZoneListChunksGiveOnlyWellFormedZones)
{
    // Items that are not sub-chunks are skipped; an empty sub-chunk gives a default zone.
    Chunk mixed (1, "zones");
    mixed.addInt32 ("count", 3);
    mixed.addChunk ("zone", new Chunk (1, "Zone"));
    // Has the item name of a zone but the type of a string, so what counts is the type.
    mixed.addString ("zone", "not a chunk");
    {
        // The scoped zone can go once its chunk is made, since the chunk carries its own copy of
        // the values.
        Zone named;
        named.name = "Last";
        mixed.addChunk ("zone", named.createChunk());
    }
    mixed.addBool ("trailing", true);

    ZoneList list (nullptr);
    list.restoreFromChunk (&mixed);
    EXPECT_EQ (namesOf (list), "Unnamed Zone Last");

    int offered = 0;
    // Restores from the same chunk a second time and is again offered both sub-chunks, so
    // restoring starts from the top by itself. The two zones from before are removed although the
    // factory supplies no replacements.
    list.restoreFromChunk (&mixed, [&offered] (Chunk&) -> Zone* { ++offered; return nullptr; });
    EXPECT_EQ (offered, 2);
    EXPECT_EQ (list.size(), 0) << "a refused item adds nothing";

    list.insert (-1, new Zone());
    list.restoreFromChunk (nullptr);
    EXPECT_EQ (list.size(), 0) << "a missing chunk leaves no zones";

    // Every cut and every damaged byte of a saved list: the read may fail anywhere, and
    // whatever comes out holds only zones with MIDI keys.
    ZoneList saved (nullptr);

    for (int i = 0; i < 3; ++i)
    {
        auto* zone = new Zone();
        zone->name = "Zone " + juce::String (i);
        setKeys (*zone, 20 * i, 20 * i + 10);
        saved.insert (-1, zone);
    }

    std::unique_ptr<Chunk> written (saved.createChunk());
    const auto bytes = bytesOf (*written);

    // Ignores whether the read succeeded and how many zones came out, as both depend on where the
    // damage is. Velocities are not checked, because any value is allowed there. What must hold is
    // that every key lies within 0 to 127.
    auto checkRestore = [] (const std::vector<uint8_t>& damaged)
    {
        auto read = chunkFrom (damaged);
        ZoneList restored (nullptr);
        restored.restoreFromChunk (read.get());

        for (int z = 0; z < restored.size(); ++z)
            for (int key : { restored.get (z)->lowKey0, restored.get (z)->lowKey1, restored.get (z)->highKey0, restored.get (z)->highKey1 })
                if (key < 0 || key > 127)
                    return false;

        return true;
    };

    // Runs from no bytes at all up to one byte short of the whole.
    for (size_t length = 0; length < bytes.size(); ++length)
        EXPECT_TRUE (checkRestore ({ bytes.begin(), bytes.begin() + (std::ptrdiff_t) length })) << "cut at " << length;

    for (size_t at = 0; at < bytes.size(); ++at)
    {
        // Works on a fresh copy, so exactly one byte is wrong in each round. An exclusive or with
        // a non-zero value changes any byte, for example 0x00 to 0xa5.
        auto damaged = bytes;
        damaged[at] ^= 0xa5;
        EXPECT_TRUE (checkRestore (damaged)) << "byte " << at;
    }
}

#pragma once

#include "containers/NonShrinkingOwnedArray.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <vector>

class Chunk;

//==============================================================================
/**
    A named key range with a velocity range. A note whose key lies in
    lowKey0..highKey0 (inclusive) triggers the zone.

    Each key bound is kept twice; the editors always write both values of a bound
    together. The velocity bounds are only saved and restored.

    Modules derive their playing zones from this class and extend copyFrom, swapWith
    and createChunk with their own settings, so the list and the undo actions work
    through these virtual operations only.
*/
class Zone
{
public:
    Zone() = default;
    virtual ~Zone() = default;

    /** Takes the name and the four key values of other; the velocity bounds stay. */
    virtual void copyFrom (Zone* other);

    /** Exchanges the name and the four key values with other; the velocity bounds stay. */
    virtual void swapWith (Zone* other);

    /** A new chunk (the caller owns it) with the name and the eight bounds. */
    virtual Chunk* createChunk();

    /** Reads the name and the eight bounds from the chunk's current item on, in the
        order createChunk writes them, without looking at ids or item names.

        Chunks come from files: an item that is missing or of another type leaves its
        field as it was (and sets the chunk's read error flag), an invalid UTF-8 name
        is ignored, and keys outside the MIDI range are pulled into 0..127. */
    virtual void restoreFromChunk (Chunk* chunk);

    static constexpr uint32_t chunkId = 1;
    static constexpr const char* chunkName = "Zone";

    juce::String name { "Unnamed Zone" };
    int32_t lowKey0 = 0;
    int32_t lowKey1 = 0;
    int32_t highKey0 = 127;
    int32_t highKey1 = 127;
    int32_t lowVelocity0 = 0;
    int32_t lowVelocity1 = 0;
    int32_t highVelocity0 = 127;
    int32_t highVelocity1 = 127;

private:
    JUCE_DECLARE_NON_COPYABLE (Zone)
};

//==============================================================================
/**
    The ordered list of a module's zones. It owns every zone in it.

    Changes come from the message thread; the audio thread reads the zones while
    holding the owner's lock, so the list holds that lock only while the array or a
    zone's settings change and while it gives zoneListZoneAboutToBeRemovedLocked.
    Every other notice is given without the lock.
*/
class ZoneList
{
public:
    //==============================================================================
    class Listener
    {
    public:
        /** Before a zone is removed; the zone is still in the list. */
        virtual void zoneListZoneAboutToBeRemoved (ZoneList*, int /*index*/) {}

        /** Under the owner's lock, just before the zone leaves the array: the moment to
            detach whatever the audio thread holds of it. */
        virtual void zoneListZoneAboutToBeRemovedLocked (ZoneList*, int /*index*/) {}

        /** After every insertion, removal and exchange of settings. */
        virtual void zoneListChanged (ZoneList*) {}

    protected:
        // Listeners are never deleted through this interface.
        ~Listener() = default;
    };

    //==============================================================================
    /** The lock is the owner's and may be null (nothing is locked then). */
    explicit ZoneList (juce::CriticalSection* lock);
    /** Deletes every zone; listeners are not told. */
    virtual ~ZoneList();

    void setCriticalSection (juce::CriticalSection* newLock) noexcept   { lock = newLock; }
    juce::CriticalSection* getCriticalSection() const noexcept          { return lock; }

    /** Adds the listener unless it is there already. Not locked. */
    void addListener (Listener* listener);
    /** Safe to call from inside a notice: the remaining listeners are still told. */
    void removeListener (Listener* listener);

    int size() const noexcept                       { return zones.size(); }
    /** Null outside the list. */
    Zone* get (int index) const noexcept            { return zones[index]; }
    Zone* getUnchecked (int index) const noexcept   { return zones.begin()[index]; }
    /** -1 when the zone is not in the list. */
    int indexOf (const Zone* zone) const noexcept   { return zones.indexOf (zone); }

    /** Takes ownership of the zone and inserts it at index (outside the list: at the
        end), then tells zoneListChanged. */
    void insert (int index, Zone* zone);

    /** Takes the zone at index out: zoneListZoneAboutToBeRemoved, then under the lock
        zoneListZoneAboutToBeRemovedLocked and the removal, then zoneListChanged.
        Returns the zone, which the caller then owns, or null when deleteZone is set
        or the index is outside the list (nobody is told then). */
    Zone* remove (int index, bool deleteZone);

    void removeAll (bool deleteZones);

    /** Exchanges the settings of the listed zone at index with those of zone through the
        listed zone's swapWith, under the lock, then tells zoneListChanged. Ignored for
        an index outside the list. */
    void swapZoneWith (int index, Zone& zone);

    /** Tells every listener zoneListChanged, in order. */
    void notifyListenersOfZoneListChange();

    //==============================================================================
    /** Makes one zone from one saved zone chunk; null skips the item. */
    using ZoneRestorer = std::function<Zone* (Chunk& zoneChunk)>;

    /** A plain Zone restored from the chunk. */
    static Zone* restorePlainZone (Chunk& zoneChunk);

    static constexpr uint32_t chunkId = 1;
    static constexpr const char* chunkName = "zones";
    static constexpr const char* zoneItemName = "zone";

    /** A new chunk (the caller owns it) with one "zone" sub-chunk per zone, in list
        order, each made by the zone's own createChunk. */
    Chunk* createChunk() const;

    /** Deletes every zone, then appends one zone per sub-chunk item of a chunk made by
        createChunk; other items are skipped. A null chunk leaves the list empty. */
    void restoreFromChunk (Chunk* zonesChunk, const ZoneRestorer& restoreZone = restorePlainZone);

private:
    struct NotificationScope;
    template <typename Callback> void callListeners (Callback&& callback);

    NonShrinkingOwnedArray<Zone> zones;
    std::vector<Listener*> listeners;
    juce::CriticalSection* lock;
    int notificationDepth = 0;

    JUCE_DECLARE_NON_COPYABLE (ZoneList)
};

//==============================================================================
/** The kind of a zone edit; consecutive edits of one kind in a transaction merge. */
enum class ZoneSwapKind : int32_t
{
    settings = 0,   // a choice in one of the zone panel's lists
    lowKey   = 1,   // a low-key drag in the zone editor, or a rename in its name column
    highKey  = 2,   // a high-key drag in the zone editor
    move     = 3,   // a move drag in the zone editor
    rename   = 4    // a rename in the zone panel
};

//==============================================================================
/** Adds a zone; undo takes it out again without deleting it. The action owns the zone
    whenever the zone is not in the list. */
class Undoableaction_ZoneList_AddZone : public juce::UndoableAction
{
public:
    /** An index outside the list appends. */
    Undoableaction_ZoneList_AddZone (ZoneList* list, int index, Zone* zone);
    ~Undoableaction_ZoneList_AddZone() override;

    bool perform() override;
    bool undo() override;

private:
    ZoneList* list;
    int index;
    Zone* zone;
    bool inList = false;

    JUCE_DECLARE_NON_COPYABLE (Undoableaction_ZoneList_AddZone)
};

/** Removes the zone at an index and keeps it for undo, which puts the same object back. */
class Undoableaction_ZoneList_RemoveZone : public juce::UndoableAction
{
public:
    Undoableaction_ZoneList_RemoveZone (ZoneList* list, int index);
    ~Undoableaction_ZoneList_RemoveZone() override;

    bool perform() override;
    bool undo() override;

private:
    ZoneList* list;
    int index;
    Zone* heldZone = nullptr; // owned while held

    JUCE_DECLARE_NON_COPYABLE (Undoableaction_ZoneList_RemoveZone)
};

/** Edits a listed zone by exchanging its settings with a zone object the caller filled
    with the new ones (usually a copyFrom of the listed zone, then changed). The held
    zone has the new settings before perform and the old ones after it, so perform and
    undo are the same exchange. The action owns the held zone. */
class Undoableaction_ZoneList_SwapZone : public juce::UndoableAction
{
public:
    Undoableaction_ZoneList_SwapZone (ZoneList* list, int index, Zone* zone, ZoneSwapKind kind);
    Undoableaction_ZoneList_SwapZone (ZoneList* list, int index, Zone* zone, int kind);
    ~Undoableaction_ZoneList_SwapZone() override;

    bool perform() override;
    bool undo() override;

    /** A following swap of the same kind on the same zone takes over this action's
        held settings (the ones from before the run of edits) and replaces it. */
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

    ZoneSwapKind getKind() const noexcept   { return kind; }

private:
    ZoneList* list;
    int index;
    Zone* heldZone;
    ZoneSwapKind kind;

    JUCE_DECLARE_NON_COPYABLE (Undoableaction_ZoneList_SwapZone)
};

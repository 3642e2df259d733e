#include "audio/zones/Zone.h"

#include "misc/Chunk.h"
#include "misc/ScopedOptionalLock.h"
#include "misc/Utf8.h"

#include <algorithm>
#include <utility>

namespace
{
    // A missing or mistyped item still goes through the getter, which flags it for the
    // caller and leaves the cursor where it is; only a value really read is taken.
    void readInt32 (Chunk& chunk, int32_t& field)
    {
        const bool present = chunk.getItemType() == Chunk::TypeInt32;
        const int32_t value = chunk.getInt32();

        if (present)
            field = value;
    }

    void readName (Chunk& chunk, juce::String& field)
    {
        const bool present = chunk.getItemType() == Chunk::TypeString;
        const auto text = stringFromUtf8 (chunk.getString());

        if (present && text.has_value())
            field = *text;
    }

    int32_t clampToMidiKey (int32_t key) noexcept
    {
        return std::clamp<int32_t> (key, 0, 127);
    }
}

//==============================================================================
void Zone::copyFrom (Zone* other)
{
    if (other == nullptr || other == this)
        return;

    name = other->name;
    lowKey0 = other->lowKey0;
    lowKey1 = other->lowKey1;
    highKey0 = other->highKey0;
    highKey1 = other->highKey1;
}

void Zone::swapWith (Zone* other)
{
    if (other == nullptr || other == this)
        return;

    name.swapWith (other->name);
    std::swap (lowKey0, other->lowKey0);
    std::swap (lowKey1, other->lowKey1);
    std::swap (highKey0, other->highKey0);
    std::swap (highKey1, other->highKey1);
}

Chunk* Zone::createChunk()
{
    auto* chunk = new Chunk (chunkId, chunkName);
    chunk->addString ("name", name.toRawUTF8());
    chunk->addInt32 ("lowKey0", lowKey0);
    chunk->addInt32 ("lowKey1", lowKey1);
    chunk->addInt32 ("highKey0", highKey0);
    chunk->addInt32 ("highKey1", highKey1);
    chunk->addInt32 ("lowVelocity0", lowVelocity0);
    chunk->addInt32 ("lowVelocity1", lowVelocity1);
    chunk->addInt32 ("highVelocity0", highVelocity0);
    chunk->addInt32 ("highVelocity1", highVelocity1);
    return chunk;
}

void Zone::restoreFromChunk (Chunk* chunk)
{
    if (chunk == nullptr)
        return;

    readName (*chunk, name);
    readInt32 (*chunk, lowKey0);
    readInt32 (*chunk, lowKey1);
    readInt32 (*chunk, highKey0);
    readInt32 (*chunk, highKey1);
    readInt32 (*chunk, lowVelocity0);
    readInt32 (*chunk, lowVelocity1);
    readInt32 (*chunk, highVelocity0);
    readInt32 (*chunk, highVelocity1);

    // The editors only ever store MIDI keys; anything else came from a damaged file
    // and would send out-of-range notes or overflow the editors' pixel arithmetic.
    lowKey0 = clampToMidiKey (lowKey0);
    lowKey1 = clampToMidiKey (lowKey1);
    highKey0 = clampToMidiKey (highKey0);
    highKey1 = clampToMidiKey (highKey1);
}

//==============================================================================
/** Keeps listener removal from inside a notice from shifting the array under the
    running pass: removed listeners leave a null slot until the outermost pass ends. */
struct ZoneList::NotificationScope
{
    explicit NotificationScope (ZoneList& l) noexcept : list (l)    { ++list.notificationDepth; }

    ~NotificationScope()
    {
        if (--list.notificationDepth == 0)
            list.listeners.erase (std::remove (list.listeners.begin(), list.listeners.end(), nullptr),
                                  list.listeners.end());
    }

    ZoneList& list;

    JUCE_DECLARE_NON_COPYABLE (NotificationScope)
};

template <typename Callback>
void ZoneList::callListeners (Callback&& callback)
{
    const NotificationScope scope (*this);

    // By index: a listener added from inside a notice is told too.
    for (size_t i = 0; i < listeners.size(); ++i)
        if (auto* listener = listeners[i])
            callback (*listener);
}

ZoneList::ZoneList (juce::CriticalSection* l)
    : lock (l)
{
    zones.ensureStorageAllocated (128);
}

ZoneList::~ZoneList() = default;

void ZoneList::addListener (Listener* listener)
{
    jassert (listener != nullptr);

    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void ZoneList::removeListener (Listener* listener)
{
    auto found = std::find (listeners.begin(), listeners.end(), listener);

    if (listener == nullptr || found == listeners.end())
        return;

    if (notificationDepth > 0)
        *found = nullptr;
    else
        listeners.erase (found);
}

void ZoneList::insert (int index, Zone* zone)
{
    // A zone listed twice would be deleted twice.
    jassert (zone != nullptr && zones.indexOf (zone) < 0);

    if (zone == nullptr || zones.indexOf (zone) >= 0)
        return;

    {
        const ScopedOptionalLock sl (lock);
        zones.insert (zone, index);
    }

    notifyListenersOfZoneListChange();
}

Zone* ZoneList::remove (int index, bool deleteZone)
{
    if (get (index) == nullptr)
        return nullptr;

    callListeners ([this, index] (Listener& l) { l.zoneListZoneAboutToBeRemoved (this, index); });

    // A listener may have changed the list in the meantime.
    Zone* zone = get (index);

    if (zone == nullptr)
        return nullptr;

    {
        const ScopedOptionalLock sl (lock);
        callListeners ([this, index] (Listener& l) { l.zoneListZoneAboutToBeRemovedLocked (this, index); });
        zones.removeValue (zone, false);
    }

    notifyListenersOfZoneListChange();

    if (deleteZone)
    {
        delete zone;
        return nullptr;
    }

    return zone;
}

void ZoneList::removeAll (bool deleteZones)
{
    while (size() > 0)
        remove (0, deleteZones);
}

void ZoneList::swapZoneWith (int index, Zone& zone)
{
    Zone* listed = get (index);

    if (listed == nullptr)
        return;

    {
        const ScopedOptionalLock sl (lock);
        listed->swapWith (&zone);
    }

    notifyListenersOfZoneListChange();
}

void ZoneList::notifyListenersOfZoneListChange()
{
    callListeners ([this] (Listener& l) { l.zoneListChanged (this); });
}

//==============================================================================
Zone* ZoneList::restorePlainZone (Chunk& zoneChunk)
{
    auto* zone = new Zone();
    zone->restoreFromChunk (&zoneChunk);
    return zone;
}

Chunk* ZoneList::createChunk() const
{
    auto* chunk = new Chunk (chunkId, chunkName);

    for (auto* zone : zones)
        chunk->addChunk (zoneItemName, zone->createChunk());

    return chunk;
}

void ZoneList::restoreFromChunk (Chunk* zonesChunk, const ZoneRestorer& restoreZone)
{
    removeAll (true);

    if (zonesChunk == nullptr || restoreZone == nullptr)
        return;

    zonesChunk->top();

    while (zonesChunk->hasMoreItems())
    {
        if (zonesChunk->getItemType() != Chunk::TypeChunk)
        {
            // Reading a sub-chunk here would fail without moving on.
            zonesChunk->advance();
            continue;
        }

        if (auto* zoneChunk = zonesChunk->getChunk (true))
            if (auto* zone = restoreZone (*zoneChunk))
                insert (-1, zone);
    }
}

//==============================================================================
Undoableaction_ZoneList_AddZone::Undoableaction_ZoneList_AddZone (ZoneList* l, int i, Zone* z)
    : list (l), index ((i < 0 || i >= l->size()) ? l->size() : i), zone (z)
{
    jassert (list != nullptr && zone != nullptr);
}

Undoableaction_ZoneList_AddZone::~Undoableaction_ZoneList_AddZone()
{
    if (! inList)
        delete zone;
}

bool Undoableaction_ZoneList_AddZone::perform()
{
    inList = true;
    list->insert (index, zone);
    return true;
}

bool Undoableaction_ZoneList_AddZone::undo()
{
    // The zone is found by identity, so that a list changed behind the history's back
    // never has another zone taken out and this one deleted while still listed.
    const int at = (list->get (index) == zone) ? index : list->indexOf (zone);

    if (at >= 0)
    {
        list->remove (at, false);
        inList = false;
    }

    return true;
}

//==============================================================================
Undoableaction_ZoneList_RemoveZone::Undoableaction_ZoneList_RemoveZone (ZoneList* l, int i)
    : list (l), index (i)
{
    jassert (list != nullptr);
}

Undoableaction_ZoneList_RemoveZone::~Undoableaction_ZoneList_RemoveZone()
{
    delete heldZone;
}

bool Undoableaction_ZoneList_RemoveZone::perform()
{
    heldZone = list->remove (index, false);
    return true;
}

bool Undoableaction_ZoneList_RemoveZone::undo()
{
    if (heldZone != nullptr)
        list->insert (index, heldZone);

    heldZone = nullptr;
    return true;
}

//==============================================================================
Undoableaction_ZoneList_SwapZone::Undoableaction_ZoneList_SwapZone (ZoneList* l, int i, Zone* z, ZoneSwapKind k)
    : list (l), index (i), heldZone (z), kind (k)
{
    jassert (list != nullptr && heldZone != nullptr);
}

Undoableaction_ZoneList_SwapZone::Undoableaction_ZoneList_SwapZone (ZoneList* l, int i, Zone* z, int k)
    : Undoableaction_ZoneList_SwapZone (l, i, z, static_cast<ZoneSwapKind> (k))
{
}

Undoableaction_ZoneList_SwapZone::~Undoableaction_ZoneList_SwapZone()
{
    delete heldZone;
}

bool Undoableaction_ZoneList_SwapZone::perform()
{
    if (heldZone != nullptr)
        list->swapZoneWith (index, *heldZone);

    return true;
}

bool Undoableaction_ZoneList_SwapZone::undo()
{
    return perform();
}

juce::UndoableAction* Undoableaction_ZoneList_SwapZone::createCoalescedAction (juce::UndoableAction* nextAction)
{
    auto* next = dynamic_cast<Undoableaction_ZoneList_SwapZone*> (nextAction);

    // Edits of one kind in one transaction come from one drag or one rename, so they
    // concern one zone; the list and index are compared too, so that swaps of two
    // different zones can never trade their settings on undo.
    if (next == nullptr || next->kind != kind || next->list != list || next->index != index)
        return nullptr;

    // next holds the settings from before next, which are this action's result; the
    // run keeps only the settings from before its first edit.
    delete next->heldZone;
    next->heldZone = heldZone;
    heldZone = nullptr;
    return next;
}

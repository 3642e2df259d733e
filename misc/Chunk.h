#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <string>

/**
    The unit of persistence: an id, a name and an ordered list of named, typed
    items, one kind of which is a nested chunk, so a whole project is one tree.

    Objects write themselves into a new chunk item by item and read the items
    back in the order written. Chunks are fed from files, so reading is checked:
    a getter that finds no item left, an item of another type, or a damaged
    stream returns a zero or empty value without moving on and sets a sticky
    error flag that restorers check with hasReadError().

    Items live back to back in one buffer, in the same form as in the stream
    (type byte, NUL-terminated name, little-endian value), except that binaries
    and sub-chunks hold pointers in memory.

    Not thread-safe: used by one thread at a time.
*/
class Chunk
{
public:
    enum ItemType : uint8_t
    {
        TypeBool   = 1,
        TypeString = 2,
        TypeInt32  = 3,
        TypeInt64  = 4,
        TypeFloat  = 5,
        TypeDouble = 6,
        TypeBinary = 7,
        TypeChunk  = 8,
        TypeInt8   = 9,
        TypeInt16  = 10
    };

    /** Binaries must be smaller than this. */
    static constexpr uint64_t binarySizeLimit = (uint64_t) 1 << 31;
    /** Streams nesting sub-chunks deeper than this are refused. */
    static constexpr int maxNestingDepth = 1000;

    Chunk (uint32_t id, const char* name);
    ~Chunk();

    Chunk (const Chunk&) = delete;
    Chunk& operator= (const Chunk&) = delete;

    /** Deletes every item (sub-chunks and owned binaries included), sets the id to 0
        and keeps the name. */
    void removeAllItems();

    uint32_t getId() const noexcept             { return id; }
    const char* getName() const noexcept        { return name.c_str(); }
    uint32_t getNumItems() const noexcept       { return numItems; }
    uint32_t getCursorIndex() const noexcept    { return cursorIndex; }
    bool hasMoreItems() const noexcept          { return cursorIndex < numItems; }

    /** Rewinds the cursor to the first item. */
    void top() noexcept;

    //==============================================================================
    // Adding. Each appends one item and returns whether it could be stored; an item
    // that could not be stored also makes write() fail, so that a save never writes
    // a stream with items missing.
    bool addBool   (const char* itemName, bool value);
    bool addInt8   (const char* itemName, int8_t value);
    bool addInt16  (const char* itemName, int16_t value);
    bool addInt32  (const char* itemName, int32_t value);
    bool addInt64  (const char* itemName, int64_t value);
    bool addFloat  (const char* itemName, float value);
    bool addDouble (const char* itemName, double value);
    bool addString (const char* itemName, const char* text);

    /** Takes ownership of the sub-chunk (deleting it when it cannot be stored). */
    bool addChunk (const char* itemName, Chunk* subChunk);

    /** With copy set, the data is copied into a block the chunk owns; otherwise only the
        pointer is kept and the data must outlive the chunk. size must be below 2^31. */
    bool addBinary (const char* itemName, const void* data, uint64_t size, bool copy);

    //==============================================================================
    // Reading, sequentially from the cursor. Each getter returns the current item's
    // value and moves past it; on a mismatch it returns zero or empty, stays where it
    // is, and sets the read error flag.

    /** The type code of the current item, or 0 when none is left. */
    uint8_t getItemType() const noexcept;
    /** Whether the items from the cursor on begin with these types, in this order; nothing
        moves and nothing is reported. Readers of a part that a damaged file may cut short
        or garble ask first, and pass over such a part quietly instead of item by item. */
    bool nextItemsAre (std::initializer_list<ItemType> types) const noexcept;
    /** The current item's name, or an empty text when none is left. */
    const char* getItemName() const noexcept;

    bool     getBool();
    int8_t   getInt8();
    int16_t  getInt16();
    int32_t  getInt32();
    int64_t  getInt64();
    float    getFloat();
    double   getDouble();
    /** Points into the chunk; valid until the chunk changes. */
    const char* getString();
    /** Points into the chunk (or at data the chunk references); null on a mismatch. */
    const void* getBinary (uint64_t& size, bool& owned);
    /** The current sub-chunk, still owned by this chunk, rewound first when asked; null on a mismatch. */
    Chunk* getChunk (bool rewind);

    /** Skips the current item whatever its type. */
    void advance();

    bool hasReadError() const noexcept          { return readError; }
    void clearReadError() noexcept              { readError = false; }
    /** True when an add could not store its item (here or in a sub-chunk added since). */
    bool hasAddError() const noexcept           { return addError; }

    //==============================================================================
    /** Writes the chunk and its sub-chunks in stream form. False when the stream
        refused a write or an item could not be stored when it was added. */
    bool write (juce::OutputStream& out) const;

    /** Replaces the whole content (items and name) with a chunk read from the stream.
        False, with the read error flag set, when the stream ends early, a binary is
        larger than what is left of it, or sub-chunks nest too deep; what was read
        up to there stays in the chunk. */
    bool read (juce::InputStream& in);

    /** Dumps the tree to the current logger. */
    void print (int depth);

private:
    class StreamReader;

    struct ItemView
    {
        uint8_t type = 0;
        const char* name = "";
        size_t valueOffset = 0;
        size_t endOffset = 0;
    };

    bool viewItemAt (size_t offset, ItemView& view) const noexcept;
    bool viewCurrent (ItemView& view) const noexcept;
    bool currentItemIs (uint8_t type, ItemView& view);
    void moveCursorPast (const ItemView& view) noexcept;

    uint8_t* appendItem (uint8_t type, const char* itemName, size_t valueSize);
    bool appendPlain (uint8_t type, const char* itemName, const void* littleEndianValue, size_t size);
    bool reserve (size_t bytesNeeded);
    void releaseItemAt (const ItemView& view);

    template <typename T> T readPlain (uint8_t type);

    bool readBody (StreamReader& reader, int depth);

    uint32_t id;
    std::string name; // raw bytes: a name read from a file need not be valid UTF-8
    uint32_t numItems = 0;
    uint32_t cursorIndex = 0;
    size_t cursor = 0;
    size_t used = 0;
    uint8_t* buffer = nullptr;
    size_t allocated = 0;
    bool readError = false;
    bool addError = false;
};

/*
 * Stores a tree of typed, named items in one growing byte buffer per chunk and moves it to and
 * from streams. An item is a type byte, a NUL-terminated name and a value; adding appends at the
 * end of the used bytes, and viewItemAt decodes that layout for reading, writing and freeing.
 * Typed getters take only the item at the cursor, so items must be read in the order they were
 * added. Sub-chunks and binaries are kept as pointers inside their records, which ties their
 * lifetime to the chunk when it owns them. Failures are remembered in readError and addError.
 */
#include "misc/Chunk.h"

#include "misc/Utf8.h"

#include <cstring>
#include <new>

namespace
{
    // In memory a binary item holds its size, the data pointer and the owned flag;
    // a sub-chunk item holds the pointer to the sub-chunk.
    constexpr size_t binaryRecordSize = sizeof (uint64_t) + sizeof (void*) + 1;
    constexpr size_t chunkRecordSize = sizeof (Chunk*);

    // Binary data goes through streams in pieces no larger than this.
    constexpr int maxStreamPiece = 0x7fffffff;

    // Stands in for null names and texts, and is what the text getters return when there is no
    // fitting item, so their callers need no null check.
    const char* const emptyText = "";

    // Texts read from files need not be valid UTF-8: only valid ones go to the log as they are.
    juce::String textForLog (const char* text)
    {
        if (auto valid = stringFromUtf8 (text))
            return *valid;

        juce::String ascii;

        for (auto* p = text; *p != 0; ++p)
            ascii << (((unsigned char) *p < 0x80) ? juce::String::charToString ((juce::juce_wchar) *p) : juce::String ("?"));

        return ascii;
    }

    // Sizes of the in-memory records, which for binaries and sub-chunks differ from their stream
    // form. 0 stands for strings and unknown types; viewItemAt deals with strings before asking,
    // so there a 0 means the item cannot be decoded.
    size_t fixedValueSize (uint8_t type) noexcept
    {
        switch (type)
        {
            case Chunk::TypeBool:   return 1;
            case Chunk::TypeInt8:   return 1;
            case Chunk::TypeInt16:  return 2;
            case Chunk::TypeInt32:  return 4;
            case Chunk::TypeFloat:  return 4;
            case Chunk::TypeInt64:  return 8;
            case Chunk::TypeDouble: return 8;
            case Chunk::TypeBinary: return binaryRecordSize;
            case Chunk::TypeChunk:  return chunkRecordSize;
            default:                return 0;
        }
    }

    // Values follow names of varying length and so lie at arbitrary addresses; copying the bytes
    // avoids a misaligned access.
    template <typename T>
    T loadRaw (const uint8_t* p) noexcept
    {
        T value;
        std::memcpy (&value, p, sizeof (T));
        return value;
    }

    template <typename T>
    void storeRaw (uint8_t* p, T value) noexcept
    {
        std::memcpy (p, &value, sizeof (T));
    }

    // Plain values are kept little-endian, as they appear in the stream.
    template <typename T> T toLittleEndian (T value) noexcept;
    // Swapping bytes twice restores them, so the same conversion serves for storing a value and
    // for loading it.
    template <> int8_t  toLittleEndian (int8_t v) noexcept  { return v; }
    template <> int16_t toLittleEndian (int16_t v) noexcept { return (int16_t) juce::ByteOrder::swapIfBigEndian ((uint16_t) v); }
    template <> int32_t toLittleEndian (int32_t v) noexcept { return (int32_t) juce::ByteOrder::swapIfBigEndian ((uint32_t) v); }
    template <> int64_t toLittleEndian (int64_t v) noexcept { return (int64_t) juce::ByteOrder::swapIfBigEndian ((uint64_t) v); }
    template <> uint32_t toLittleEndian (uint32_t v) noexcept { return juce::ByteOrder::swapIfBigEndian (v); }
    template <> uint64_t toLittleEndian (uint64_t v) noexcept { return juce::ByteOrder::swapIfBigEndian (v); }

    // The swap is done on an integer of the same width, since it works on bits and not on the
    // number they represent.
    template <> float toLittleEndian (float v) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (&v, &bits, 4);
        return v;
    }

    template <> double toLittleEndian (double v) noexcept
    {
        uint64_t bits;
        std::memcpy (&bits, &v, 8);
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (&v, &bits, 8);
        return v;
    }
}

//==============================================================================
/** Primitive reads that tell when the stream has run out. */
class Chunk::StreamReader
{
public:
    explicit StreamReader (juce::InputStream& s) : stream (s) {}

    // InputStream::read takes an int count, so larger blocks are fetched in pieces: 5,000,000,000
    // bytes take two of 2,147,483,647 and one of 705,032,706. A short piece counts as failure, and
    // dest may then be partly filled.
    bool readBytes (void* dest, size_t n)
    {
        auto* out = static_cast<char*> (dest);

        while (n > 0)
        {
            const int piece = (int) juce::jmin ((size_t) maxStreamPiece, n);
            const int got = stream.read (out, piece);

            if (got != piece)
                return false;

            out += got;
            n -= (size_t) got;
        }

        return true;
    }

    // Leaves value untouched when the stream runs out, so callers must not use it after false.
    template <typename T>
    bool readLittleEndian (T& value)
    {
        uint8_t bytes[sizeof (T)];

        if (! readBytes (bytes, sizeof (T)))
            return false;

        value = toLittleEndian (loadRaw<T> (bytes));
        return true;
    }

    bool readByte (uint8_t& value)
    {
        return readBytes (&value, 1);
    }

    /** A NUL-terminated text; false when the stream ends before the NUL. */
    bool readText (juce::MemoryBlock& text)
    {
        text.reset();
        // Writes into the caller's block, which is trimmed to the collected text when this stream
        // is destroyed on return.
        juce::MemoryOutputStream collected (text, false);

        for (;;)
        {
            char c;

            // Read one byte at a time because the length is not known in advance, and reading
            // further would swallow the start of the next field.
            if (stream.read (&c, 1) != 1)
                return false;

            if (c == 0)
                break;

            collected.writeByte (c);
        }

        // The NUL is kept in the block so that callers can use its data directly as a C string.
        collected.writeByte (0);
        return true;
    }

    /** Whether the stream can still hold n bytes (true when its length is unknown). */
    bool mayHold (uint64_t n)
    {
        const auto total = stream.getTotalLength();

        if (total < 0)
            return true;

        const auto remaining = total - stream.getPosition();
        // A position beyond the total gives a negative remainder, which must be refused before the
        // cast turns it into a huge unsigned number.
        return remaining >= 0 && (uint64_t) remaining >= n;
    }

private:
    juce::InputStream& stream;
};

//==============================================================================
Chunk::Chunk (uint32_t chunkId, const char* chunkName)
    : id (chunkId), name (chunkName != nullptr ? chunkName : emptyText)
{
}

Chunk::~Chunk()
{
    removeAllItems();
}

// Frees what the record points at but leaves the record's bytes, so the caller has to discard them
// afterwards. Deleting a sub-chunk runs its destructor, which frees its own items in the same way
// down the tree. A binary whose owned flag is 0 is left to whoever supplied it.
void Chunk::releaseItemAt (const ItemView& view)
{
    const uint8_t* value = buffer + view.valueOffset;

    if (view.type == TypeChunk)
    {
        delete loadRaw<Chunk*> (value);
    }
    else if (view.type == TypeBinary)
    {
        const bool owned = value[sizeof (uint64_t) + sizeof (void*)] != 0;

        if (owned)
            delete[] loadRaw<uint8_t*> (value + sizeof (uint64_t));
    }
}

// Releases the items first, because the only pointers to them lie in the buffer deleted
// afterwards. The id and both error flags are reset too, but the name is kept, which is why
// readBody clears it separately.
void Chunk::removeAllItems()
{
    size_t offset = 0;
    ItemView view;

    for (uint32_t i = 0; i < numItems && viewItemAt (offset, view); ++i)
    {
        releaseItemAt (view);
        offset = view.endOffset;
    }

    delete[] buffer;
    buffer = nullptr;
    allocated = 0;
    used = 0;
    numItems = 0;
    cursorIndex = 0;
    cursor = 0;
    id = 0;
    readError = false;
    addError = false;
}

void Chunk::top() noexcept
{
    cursorIndex = 0;
    cursor = 0;
}

//==============================================================================
bool Chunk::viewItemAt (size_t offset, ItemView& view) const noexcept
{
    // An int32 named "ab" at offset 0 has its type at 0, its name with the NUL at 1 to 3, its
    // value at 4 and endOffset 8. A false result can leave view partly filled, so callers use it
    // only after true.
    if (offset >= used)
        return false;

    view.type = buffer[offset];

    const size_t nameStart = offset + 1;
    // When the type byte is the last used one, the length to search is 0, memchr finds nothing and
    // the item is refused below.
    const auto* nameEnd = static_cast<const uint8_t*> (std::memchr (buffer + nameStart, 0, used - juce::jmin (used, nameStart)));

    if (nameStart >= used || nameEnd == nullptr)
        return false;

    view.name = reinterpret_cast<const char*> (buffer + nameStart);
    view.valueOffset = (size_t) (nameEnd - buffer) + 1;

    // A string has no size field; its end is found by looking for its NUL, within the used bytes
    // only.
    if (view.type == TypeString)
    {
        if (view.valueOffset >= used)
            return false;

        const auto* textEnd = std::memchr (buffer + view.valueOffset, 0, used - view.valueOffset);

        if (textEnd == nullptr)
            return false;

        view.endOffset = (size_t) (static_cast<const uint8_t*> (textEnd) - buffer) + 1;
        return true;
    }

    const size_t valueSize = fixedValueSize (view.type);

    if (valueSize == 0 || view.valueOffset + valueSize > used)
        return false;

    view.endOffset = view.valueOffset + valueSize;
    return true;
}

bool Chunk::viewCurrent (ItemView& view) const noexcept
{
    return cursorIndex < numItems && viewItemAt (cursor, view);
}

// The gate for the typed getters. On a mismatch the cursor stays put, so the item can still be
// read as its real type, but readError is set and later successful reads do not clear it.
bool Chunk::currentItemIs (uint8_t type, ItemView& view)
{
    if (viewCurrent (view) && view.type == type)
        return true;

    jassertfalse; // a reader asked for an item that is not there, or of another type
    readError = true;
    return false;
}

// Offset and index must move together: viewCurrent checks the index against numItems and decodes
// at the offset.
void Chunk::moveCursorPast (const ItemView& view) noexcept
{
    cursor = view.endOffset;
    ++cursorIndex;
}

// Gives 0 when there is no item at the cursor, without setting readError, so it can be used to
// probe before reading.
uint8_t Chunk::getItemType() const noexcept
{
    ItemView view;
    return viewCurrent (view) ? view.type : 0;
}

// Looks ahead on copies of the cursor, so neither the position nor readError changes whatever the
// outcome. An empty list gives true, and a list longer than the remaining items gives false.
bool Chunk::nextItemsAre (std::initializer_list<ItemType> types) const noexcept
{
    size_t offset = cursor;
    uint32_t index = cursorIndex;

    for (auto type : types)
    {
        ItemView view;

        if (index >= numItems || ! viewItemAt (offset, view) || view.type != type)
            return false;

        offset = view.endOffset;
        ++index;
    }

    return true;
}

// The name points into the buffer, so it is valid only until an add makes the buffer grow or the
// items are removed.
const char* Chunk::getItemName() const noexcept
{
    ItemView view;
    return viewCurrent (view) ? view.name : emptyText;
}

// A missing item or a wrong type gives zero, which is also a legal value; only readError tells the
// two apart. The view holds offsets, so the value can still be loaded after the cursor has moved
// on.
template <typename T>
T Chunk::readPlain (uint8_t type)
{
    ItemView view;

    if (! currentItemIs (type, view))
        return T();

    moveCursorPast (view);
    return toLittleEndian (loadRaw<T> (buffer + view.valueOffset));
}

bool Chunk::getBool()
{
    ItemView view;

    if (! currentItemIs (TypeBool, view))
        return false;

    moveCursorPast (view);
    return buffer[view.valueOffset] != 0;
}

int8_t  Chunk::getInt8()    { return readPlain<int8_t>  (TypeInt8); }
int16_t Chunk::getInt16()   { return readPlain<int16_t> (TypeInt16); }
int32_t Chunk::getInt32()   { return readPlain<int32_t> (TypeInt32); }
int64_t Chunk::getInt64()   { return readPlain<int64_t> (TypeInt64); }
float   Chunk::getFloat()   { return readPlain<float>   (TypeFloat); }
double  Chunk::getDouble()  { return readPlain<double>  (TypeDouble); }

// Returns a pointer into the buffer, under the same limits as getItemName: copy the text before
// adding to this chunk or clearing it.
const char* Chunk::getString()
{
    ItemView view;

    if (! currentItemIs (TypeString, view))
        return emptyText;

    moveCursorPast (view);
    return reinterpret_cast<const char*> (buffer + view.valueOffset);
}

// Reports the owned flag without handing the data over: an owned block is still deleted by
// releaseItemAt, so the caller must not free it. Null is not proof of failure, since an empty
// binary added without copying may have been stored with a null pointer.
const void* Chunk::getBinary (uint64_t& size, bool& owned)
{
    ItemView view;
    size = 0;
    owned = false;

    if (! currentItemIs (TypeBinary, view))
        return nullptr;

    moveCursorPast (view);
    const uint8_t* record = buffer + view.valueOffset;
    size = loadRaw<uint64_t> (record);
    owned = record[sizeof (uint64_t) + sizeof (void*)] != 0;
    return loadRaw<const void*> (record + sizeof (uint64_t));
}

// The sub-chunk still belongs to this chunk and dies with it. Without rewind, reading goes on from
// wherever the sub-chunk's own cursor was left.
Chunk* Chunk::getChunk (bool rewind)
{
    ItemView view;

    if (! currentItemIs (TypeChunk, view))
        return nullptr;

    moveCursorPast (view);
    auto* sub = loadRaw<Chunk*> (buffer + view.valueOffset);

    if (rewind)
        sub->top();

    return sub;
}

void Chunk::advance()
{
    ItemView view;

    if (! viewCurrent (view))
    {
        jassertfalse; // no item left to skip
        readError = true;
        return;
    }

    moveCursorPast (view);
}

//==============================================================================
bool Chunk::reserve (size_t bytesNeeded)
{
    if (used + bytesNeeded <= allocated)
        return true;

    // Geometric growth keeps building a chunk of n items linear in n.
    const size_t newSize = juce::jmax (used + bytesNeeded, allocated * 2, (size_t) 64);
    // The old buffer is given up only after the new one exists and is filled, so a failed
    // allocation leaves the items as they were. An empty chunk starts with 64 bytes; with 60 used
    // and 10 more needed it goes to 128.
    auto* grown = new (std::nothrow) uint8_t[newSize];

    if (grown == nullptr)
        return false;

    if (used > 0)
        std::memcpy (grown, buffer, used);

    delete[] buffer;
    buffer = grown;
    allocated = newSize;
    return true;
}

// Writes type and name, counts the item and returns the place for its value. The caller must fill
// all valueSize bytes straight away, since the item already counts as present and they are still
// uninitialised. On failure only addError changes.
uint8_t* Chunk::appendItem (uint8_t type, const char* itemName, size_t valueSize)
{
    if (itemName == nullptr)
        itemName = emptyText;

    const size_t nameSize = std::strlen (itemName) + 1;

    if (! reserve (1 + nameSize + valueSize))
    {
        addError = true;
        return nullptr;
    }

    uint8_t* p = buffer + used;
    p[0] = type;
    std::memcpy (p + 1, itemName, nameSize);
    used += 1 + nameSize + valueSize;
    ++numItems;
    return p + 1 + nameSize;
}

// The value must already be in little-endian order, because write sends these bytes out unchanged.
bool Chunk::appendPlain (uint8_t type, const char* itemName, const void* littleEndianValue, size_t size)
{
    auto* value = appendItem (type, itemName, size);

    if (value == nullptr)
        return false;

    std::memcpy (value, littleEndianValue, size);
    return true;
}

bool Chunk::addBool (const char* itemName, bool value)
{
    const uint8_t byte = value ? 1 : 0;
    return appendPlain (TypeBool, itemName, &byte, 1);
}

bool Chunk::addInt8 (const char* itemName, int8_t value)
{
    return appendPlain (TypeInt8, itemName, &value, 1);
}

bool Chunk::addInt16 (const char* itemName, int16_t value)
{
    value = toLittleEndian (value);
    return appendPlain (TypeInt16, itemName, &value, sizeof (value));
}

bool Chunk::addInt32 (const char* itemName, int32_t value)
{
    value = toLittleEndian (value);
    return appendPlain (TypeInt32, itemName, &value, sizeof (value));
}

bool Chunk::addInt64 (const char* itemName, int64_t value)
{
    value = toLittleEndian (value);
    return appendPlain (TypeInt64, itemName, &value, sizeof (value));
}

bool Chunk::addFloat (const char* itemName, float value)
{
    value = toLittleEndian (value);
    return appendPlain (TypeFloat, itemName, &value, sizeof (value));
}

bool Chunk::addDouble (const char* itemName, double value)
{
    value = toLittleEndian (value);
    return appendPlain (TypeDouble, itemName, &value, sizeof (value));
}

bool Chunk::addString (const char* itemName, const char* text)
{
    if (text == nullptr)
        text = emptyText;

    // The terminating NUL is part of the value, since viewItemAt relies on it to find the end of
    // the item. A null text is stored as an empty one and reads back as such.
    return appendPlain (TypeString, itemName, text, std::strlen (text) + 1);
}

// Takes ownership of a non-null subChunk whatever the result: when no record can be appended it is
// deleted here, so the caller must not use or delete it after false.
bool Chunk::addChunk (const char* itemName, Chunk* subChunk)
{
    if (subChunk == nullptr)
    {
        jassertfalse;
        addError = true;
        return false;
    }

    auto* value = appendItem (TypeChunk, itemName, chunkRecordSize);

    if (value == nullptr)
    {
        delete subChunk;
        return false;
    }

    storeRaw (value, subChunk);
    // Picks up errors the sub-chunk has met so far. Those it meets later show up in write, which
    // starts from each nested chunk's own flag.
    addError = addError || subChunk->hasAddError();
    return true;
}

// With copy the chunk keeps and later deletes its own block. Without it only the pointer is
// recorded, so the data must stay alive and in place for as long as the chunk may be written or
// read.
bool Chunk::addBinary (const char* itemName, const void* data, uint64_t size, bool copy)
{
    // The size limit is the one readBody applies, so a binary is not accepted here only to be
    // refused when read back.
    if (size >= binarySizeLimit || (data == nullptr && size > 0))
    {
        jassertfalse;
        addError = true;
        return false;
    }

    const void* stored = data;

    if (copy)
    {
        auto* block = new (std::nothrow) uint8_t[juce::jmax ((size_t) 1, (size_t) size)];

        if (block == nullptr)
        {
            addError = true;
            return false;
        }

        if (size > 0)
            std::memcpy (block, data, (size_t) size);

        stored = block;
    }

    auto* value = appendItem (TypeBinary, itemName, binaryRecordSize);

    if (value == nullptr)
    {
        // Only the copy made above is deleted; without copy, stored is still the caller's own
        // pointer.
        if (copy)
            delete[] static_cast<const uint8_t*> (stored);

        return false;
    }

    // Kept in the machine's own byte order, unlike plain values; write converts the size when it
    // sends it out.
    storeRaw (value, size);
    storeRaw (value + sizeof (uint64_t), stored);
    value[sizeof (uint64_t) + sizeof (void*)] = copy ? 1 : 0;
    return true;
}

//==============================================================================
bool Chunk::write (juce::OutputStream& out) const
{
    // A chunk that lost an item while being built is still written, but the result is false.
    bool ok = ! addError;

    // The call stands before "&& ok" so that it runs even after an earlier failure; only the
    // results are combined.
    ok = out.writeInt ((int) id) && ok;
    ok = out.write (name.c_str(), name.size() + 1) && ok;
    ok = out.writeInt ((int) numItems) && ok;

    // Plain items, and the type and name of every item, are already in stream form:
    // they go out in runs. Binaries and sub-chunks follow their headers field by field.
    size_t runStart = 0;
    size_t offset = 0;
    ItemView view;

    auto flushRunUpTo = [&] (size_t end)
    {
        if (end > runStart)
            ok = out.write (buffer + runStart, end - runStart) && ok;
    };

    for (uint32_t i = 0; i < numItems && viewItemAt (offset, view); ++i)
    {
        const uint8_t* value = buffer + view.valueOffset;

        if (view.type == TypeBinary)
        {
            // The run ends just before the value, so it carries this item's type and name. With an
            // int32 followed by a binary, one write sends the whole int32 item and the binary's
            // header.
            flushRunUpTo (view.valueOffset);
            const auto size = loadRaw<uint64_t> (value);
            const auto* data = loadRaw<const char*> (value + sizeof (uint64_t));
            ok = out.writeInt64 ((juce::int64) size) && ok;

            // An empty binary sends its size and no data, and its pointer is not used.
            for (uint64_t written = 0; written < size;)
            {
                const auto piece = juce::jmin ((uint64_t) maxStreamPiece, size - written);
                ok = out.write (data + written, (size_t) piece) && ok;
                written += piece;
            }

            // Skips the in-memory record, whose pointer and owned flag have no place in the
            // stream.
            runStart = view.endOffset;
        }
        else if (view.type == TypeChunk)
        {
            flushRunUpTo (view.valueOffset);
            // The nested chunk writes its own id, name and item count, which is what readBody
            // expects after a sub-chunk's header.
            ok = loadRaw<const Chunk*> (value)->write (out) && ok;
            runStart = view.endOffset;
        }

        offset = view.endOffset;
    }

    // Sends the plain items after the last binary or sub-chunk. If one of those came last, the run
    // is empty and nothing is written.
    flushRunUpTo (offset);
    return ok;
}

// Replaces the current contents. After a failure the items read up to that point remain, so
// callers must check the result or readError. The flag is set after readBody because readBody
// starts by clearing it.
bool Chunk::read (juce::InputStream& in)
{
    StreamReader reader (in);
    const bool ok = readBody (reader, 0);

    if (! ok)
        readError = true;

    top();
    return ok;
}

bool Chunk::readBody (StreamReader& reader, int depth)
{
    removeAllItems();
    name.clear();

    // The stream decides how deep the recursion goes, so it is bounded here. The outermost chunk
    // has depth 0, which allows maxNestingDepth levels of sub-chunks below it.
    if (depth > maxNestingDepth)
        return false;

    uint32_t newId = 0, count = 0;
    juce::MemoryBlock text;

    if (! reader.readLittleEndian (newId) || ! reader.readText (text))
        return false;

    id = newId;
    // Copied out of the block, which is reused below for string items.
    name = static_cast<const char*> (text.getData());

    if (! reader.readLittleEndian (count))
        return false;

    juce::MemoryBlock itemName;

    // Nothing is allocated from count: each pass must first read a type and a name, so a count
    // that is too large fails at the end of the stream. numItems grows only with items actually
    // stored.
    for (uint32_t i = 0; i < count; ++i)
    {
        uint8_t type = 0;

        if (! reader.readByte (type) || ! reader.readText (itemName))
            return false;

        // Points into a block that the next pass refills; appendItem copies the name, so it is
        // needed only during this pass.
        const auto* n = static_cast<const char*> (itemName.getData());
        bool stored = true;

        switch (type)
        {
            // A bool is normalised on the way in: a byte of 7 is stored as 1.
            case TypeBool:   { uint8_t v;  if (! reader.readByte (v)) return false;          stored = addBool (n, v != 0); break; }
            case TypeInt8:   { int8_t v;   if (! reader.readLittleEndian (v)) return false;  stored = addInt8 (n, v); break; }
            case TypeInt16:  { int16_t v;  if (! reader.readLittleEndian (v)) return false;  stored = addInt16 (n, v); break; }
            case TypeInt32:  { int32_t v;  if (! reader.readLittleEndian (v)) return false;  stored = addInt32 (n, v); break; }
            case TypeInt64:  { int64_t v;  if (! reader.readLittleEndian (v)) return false;  stored = addInt64 (n, v); break; }
            case TypeFloat:  { float v;    if (! reader.readLittleEndian (v)) return false;  stored = addFloat (n, v); break; }
            case TypeDouble: { double v;   if (! reader.readLittleEndian (v)) return false;  stored = addDouble (n, v); break; }

            case TypeString:
            {
                if (! reader.readText (text))
                    return false;

                stored = addString (n, static_cast<const char*> (text.getData()));
                break;
            }

            case TypeBinary:
            {
                uint64_t size = 0;

                // The size is checked against the limit and the rest of the stream before memory
                // is requested. When the stream's length is unknown, a shortage is noticed only by
                // readBytes.
                if (! reader.readLittleEndian (size) || size >= binarySizeLimit || ! reader.mayHold (size))
                    return false;

                auto* block = new (std::nothrow) uint8_t[juce::jmax ((size_t) 1, (size_t) size)];

                if (block == nullptr)
                    return false;

                if (! reader.readBytes (block, (size_t) size))
                {
                    delete[] block;
                    return false;
                }

                // The chunk takes the block over as an owned binary.
                auto* value = appendItem (TypeBinary, n, binaryRecordSize);

                // The block belongs to the chunk only once its record exists, so until then each
                // failure has to delete it here.
                if (value == nullptr)
                {
                    delete[] block;
                    return false;
                }

                // readLittleEndian has already converted the size to the machine's order, the form
                // in which the record keeps it.
                storeRaw (value, size);
                storeRaw (value + sizeof (uint64_t), static_cast<const void*> (block));
                value[sizeof (uint64_t) + sizeof (void*)] = 1;
                break;
            }

            case TypeChunk:
            {
                // Attached while still empty, so that the tree owns it from the start: if reading
                // fails further down, the partly read sub-chunk stays reachable and is freed with
                // its parent.
                auto* sub = new Chunk (0, emptyText);

                // Nothing to delete here, as addChunk has already done so when it fails.
                if (! addChunk (n, sub))
                    return false;

                if (! sub->readBody (reader, depth + 1))
                {
                    // As the recursion unwinds, each sub-chunk on the way to the failure is marked
                    // and rewound; read does the same for the outermost one.
                    sub->readError = true;
                    sub->top();
                    return false;
                }

                sub->top();
                break;
            }

            // The dropped item still uses up one of the count passes, and stored stays true, so
            // reading goes on.
            default:
                // An unknown item type carries no value we could skip: drop it and take
                // the next byte as the next item's type.
                break;
        }

        if (! stored)
            return false;
    }

    return true;
}

//==============================================================================
void Chunk::print (int depth)
{
    // Printing uses the ordinary getters and so moves the cursor. It is rewound here and again at
    // the end, which means a reader part-way through the chunk loses its place.
    top();

    // Eight spaces per level, so a chunk nested two deep is indented by 16.
    const juce::String indent = juce::String::repeatedString (" ", depth * 8);

    juce::Logger::writeToLog (indent + "********************** CHUNK ******************** (id:" + juce::String (id)
                                + " name:'" + textForLog (name.c_str()) + "' number of items:" + juce::String (numItems) + ")");

    while (hasMoreItems())
    {
        const auto type = getItemType();
        const juce::String itemName = textForLog (getItemName());
        const juce::String prefix = "'" + itemName + "' : ";

        auto logItem = [&] (const char* label, const juce::String& value)
        {
            juce::Logger::writeToLog (indent + label + " : " + prefix + value);
        };

        switch (type)
        {
            case TypeBool:   logItem ("bool  ", getBool() ? "true" : "false"); break;
            case TypeString: logItem ("string", textForLog (getString())); break;
            case TypeInt32:  logItem ("int32 ", juce::String (getInt32())); break;
            case TypeInt64:  logItem ("int64 ", juce::String (getInt64())); break;
            case TypeFloat:  logItem ("float ", juce::String (getFloat())); break;
            case TypeDouble: logItem ("double", juce::String (getDouble())); break;
            case TypeInt8:   logItem ("int8  ", juce::String ((int) getInt8())); break;
            case TypeInt16:  logItem ("int16 ", juce::String ((int) getInt16())); break;

            case TypeBinary:
            {
                uint64_t size;
                bool owned;
                // Called to move the cursor past the item; size and owned are not printed.
                getBinary (size, owned);
                logItem ("binary", "[binary data not printed]");
                break;
            }

            case TypeChunk:
            {
                juce::Logger::writeToLog (indent + "subChunk : '" + itemName + "'");

                // Rewound so that the sub-chunk is printed from its first item, wherever its
                // cursor was.
                if (auto* sub = getChunk (true))
                    sub->print (depth + 1);

                break;
            }

            default:
                advance();
                break;
        }
    }

    top();
}

/*
 * Checks the byte format of a tree container, its cursor-based typed reads, its error flags and
 * its growth. Expected streams are put together by hand, so writing and reading are held against
 * literal bytes and not merely against each other. A large tree carries extreme values, while a
 * compact one is small enough to be cut at every byte or refused at every write call. Special
 * streams imitate endless input or a full disk and record heap growth or write calls. Getters move
 * a chunk's cursor, so a test must read items in the order in which they were added.
 */
#include "misc/Chunk.h"

#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

namespace
{
    using ByteVector = std::vector<uint8_t>;

    //==============================================================================
    /** Builds stream bytes by hand, little-endian. */
    struct Bytes
    {
        ByteVector data;

        // Each appender returns the object itself, so a whole stream can be written as one chained
        // expression that ends in .data.
        Bytes& u8 (uint8_t v)         { data.push_back (v); return *this; }
        // Shifting by 8 * i puts the low byte first whatever the byte order of the machine: u32
        // (5) appends 05 00 00 00.
        Bytes& u32 (uint32_t v)       { for (int i = 0; i < 4; ++i) data.push_back ((uint8_t) (v >> (8 * i))); return *this; }
        Bytes& u64 (uint64_t v)       { for (int i = 0; i < 8; ++i) data.push_back ((uint8_t) (v >> (8 * i))); return *this; }

        Bytes& text (const char* s)
        {
            // The + 1 takes in the terminating NUL, which is how the stream marks the end of a
            // text: "n" appends 6e 00. A text with a NUL inside would be cut there.
            data.insert (data.end(), s, s + std::strlen (s) + 1);
            return *this;
        }

        // A chunk starts with its id, its name and the number of items that follow. With an empty
        // name that is 4 + 1 + 4 = 9 bytes.
        Bytes& chunkHeader (uint32_t id, const char* name, uint32_t count)  { return u32 (id).text (name).u32 (count); }
        // Gives only type and name; the caller appends the value bytes that belong to the type.
        Bytes& itemHeader (uint8_t type, const char* name)                  { return u8 (type).text (name); }
    };

    // The first argument is taken by value, so it can be extended and returned without touching
    // the caller's vector.
    ByteVector concat (ByteVector a, const ByteVector& b)
    {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    }

    /** Writes the chunk, expecting the write to succeed. */
    ByteVector written (const Chunk& chunk)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (chunk.write (out));
        // The bytes are copied into the result because the stream's own buffer ends with this
        // function. If the write failed, the result holds whatever was written before the failure.
        auto* p = static_cast<const uint8_t*> (out.getData());
        return ByteVector (p, p + out.getDataSize());
    }

    // Hands on the result of read without judging it, since some tests need success and others
    // need failure.
    bool readFrom (Chunk& chunk, const ByteVector& bytes)
    {
        // With false the stream refers to the vector's memory instead of copying it, so the vector
        // must outlive the read.
        juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
        return chunk.read (in);
    }

    // Comparing bits tells -0.0f (0x80000000) from 0.0f (0), which == treats as equal. memcpy is
    // the well-defined way to get at them.
    uint32_t bitsOf (float v)   { uint32_t b; std::memcpy (&b, &v, 4); return b; }
    uint64_t bitsOf (double v)  { uint64_t b; std::memcpy (&b, &v, 8); return b; }

    // Looks at the item under the cursor without moving on, so it has to be called before the
    // getter that consumes the item.
    void expectHeader (Chunk& chunk, uint8_t type, const char* name)
    {
        EXPECT_EQ (chunk.getItemType(), type);
        EXPECT_STREQ (chunk.getItemName(), name);
    }

    /** Bytes mapped by the heap right now (glibc only; elsewhere 0, which makes checks vacuous). */
    size_t heapBytesInUse()
    {
       #if defined (__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
        // mallinfo2 came with glibc 2.33, hence the version check. The sum needs both fields:
        // arena covers the ordinary heap, hblkhd the blocks mapped separately, which is where very
        // large allocations usually go.
        const auto info = mallinfo2();
        return info.arena + info.hblkhd;
       #else
        return 0;
       #endif
    }

    /** A memory stream that notes how far the heap grew while it was being read. */
    class HeapWatchingStream : public juce::MemoryInputStream
    {
    public:
        // The baseline is taken here, after the caller's bytes exist, so they do not count as
        // growth. Create the stream just before the read it is to watch.
        explicit HeapWatchingStream (const ByteVector& bytes)
            : juce::MemoryInputStream (bytes.data(), bytes.size(), false), baseline (heapBytesInUse()) {}

        int read (void* dest, int n) override
        {
            // Measured on entry: a buffer allocated to receive data is already there when the read
            // that fills it arrives.
            peak = juce::jmax (peak, heapBytesInUse());
            return juce::MemoryInputStream::read (dest, n);
        }

        // The comparison guards the unsigned subtraction. Had the heap shrunk, or had no read
        // taken place so that peak is still 0, the difference would wrap to a huge number.
        size_t heapGrowth() const   { return peak > baseline ? peak - baseline : 0; }

    private:
        size_t baseline, peak = 0;
    };

    /** The given bytes followed by zeros for ever; its length is unknown. */
    class EndlessStream : public juce::InputStream
    {
    public:
        // prefix is declared before baseline and therefore initialised first, so its memory is
        // part of the baseline.
        explicit EndlessStream (ByteVector prefixToUse)
            : prefix (std::move (prefixToUse)), baseline (heapBytesInUse()) {}

        // JUCE streams answer -1 when the length is unknown. A reader then cannot compare an
        // announced size with what is left and has to rely on a fixed limit.
        juce::int64 getTotalLength() override           { return -1; }
        bool isExhausted() override                     { return false; }
        juce::int64 getPosition() override              { return position; }
        bool setPosition (juce::int64 p) override       { position = p; return true; }

        int read (void* dest, int n) override
        {
            peak = juce::jmax (peak, heapBytesInUse());
            auto* out = static_cast<uint8_t*> (dest);

            // position moves on with each byte handed out, so a test can tell from it how much was
            // consumed. With a prefix of 20 bytes, positions 0 to 19 come from the prefix and 20
            // onwards read as 0.
            for (int i = 0; i < n; ++i, ++position)
                out[i] = position < (juce::int64) prefix.size() ? prefix[(size_t) position] : 0;

            // The full count is reported each time, so a reader never meets a short read or an end
            // here.
            return n;
        }

        size_t heapGrowth() const   { return peak > baseline ? peak - baseline : 0; }

    private:
        ByteVector prefix;
        juce::int64 position = 0;
        size_t baseline, peak = 0;
    };

    /** Accepts writes until the given number of bytes has been taken, then refuses
        (a full disk); or, when given a call number, refuses only that one write call. */
    class RefusingOutputStream : public juce::OutputStream
    {
    public:
        // Call numbers start at 0, so -1 matches none of them and only the byte limit applies.
        static RefusingOutputStream fullAfter (size_t bytes)   { return RefusingOutputStream (bytes, -1); }
        // The limit is out of reach here, so only the numbered call fails and later ones succeed
        // again. Passing -1 refuses nothing, which serves to count the calls of a complete write.
        static RefusingOutputStream refusingCall (int call)    { return RefusingOutputStream (std::numeric_limits<size_t>::max(), call); }

        bool write (const void* data, size_t n) override
        {
            // The counter moves on for refused calls as well. Subtracting from limit avoids the
            // overflow that accepted.size() + n could have, and cannot wrap because accepted never
            // grows beyond limit. A write is taken whole or not at all: with limit 10 and 8 bytes
            // taken, a write of 3 is refused and the size stays 8.
            if (calls++ == refusedCall || n > limit - accepted.size())
                return false;

            auto* p = static_cast<const uint8_t*> (data);
            accepted.insert (accepted.end(), p, p + n);
            return true;
        }

        void flush() override {}
        juce::int64 getPosition() override              { return (juce::int64) accepted.size(); }
        // Seeking is refused, so a writer has to produce its output front to back and cannot
        // return to fill in a size or count.
        bool setPosition (juce::int64) override         { return false; }

        // Holds just the bytes of successful writes, ready to be compared with a complete stream.
        ByteVector accepted;
        int calls = 0;

    private:
        RefusingOutputStream (size_t limitToUse, int callToRefuse) : limit (limitToUse), refusedCall (callToRefuse) {}

        size_t limit;
        int refusedCall;
    };

    //==============================================================================
    const ByteVector& binaryPattern()
    {
        // Larger than any stream buffering, with zero bytes inside.
        static const ByteVector pattern = []
        {
            ByteVector v (70000);

            // The values start 3, 10, 17 and wrap at 256. As 7 is odd, each run of 256 bytes holds
            // every value once; the first zero is at index 219, where 219 * 7 + 3 = 1536 = 6 *
            // 256.
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = (uint8_t) (i * 7 + 3);

            return v;
        }();

        // The same static object is returned on each call. checkLevel relies on its fixed address
        // to tell a referenced binary from a copy, and chunks that only refer to it need it to
        // outlive them.
        return pattern;
    }

    const std::string& longText()
    {
        // Every byte value except NUL, so also bytes that are not valid UTF-8.
        static const std::string text = []
        {
            std::string s;

            // i % 255 runs from 0 to 254, so the characters run from 1 to 255 and start again at
            // 1. A NUL would end the text early, both in the stream and in a C string.
            for (int i = 0; i < 100000; ++i)
                s += (char) (1 + i % 255);

            return s;
        }();

        return text;
    }

    // At 300 characters the name is longer than a length kept in a single byte could express.
    const std::string longItemName (300, 'n');

    // Levels run from 0 to 4; fillLevel and checkLevel both stop nesting at this number and must
    // agree on it.
    constexpr int treeDepth = 5;

    // The root gets the largest 32-bit id, so an id narrowed or treated as signed on the way would
    // show up.
    uint32_t levelId (int level)        { return level == 0 ? 0xffffffffu : (uint32_t) level; }
    // The root's name contains a two-byte UTF-8 character, the other names are plain ASCII such as
    // "level 3".
    std::string levelName (int level)   { return level == 0 ? std::string ("root \xc3\xa4") : "level " + std::to_string (level); }

    template <typename T>
    std::vector<T> intExtremes()
    {
        // For int8_t this gives -128, -1, 0, 1 and 127.
        return { std::numeric_limits<T>::min(), (T) -1, (T) 0, (T) 1, std::numeric_limits<T>::max() };
    }

    template <typename T>
    std::vector<T> floatExtremes()
    {
        using L = std::numeric_limits<T>;
        // L::min() is the smallest positive normal number, while lowest() is the most negative
        // one. Both zeros are listed, so the values must be compared by bits and not with ==.
        return { -L::infinity(), L::lowest(), (T) -1.5, -L::min(), -L::denorm_min(), (T) -0.0,
                 (T) 0.0, L::denorm_min(), L::min(), L::epsilon(), L::max(), L::infinity() };
    }

    /** Fills a chunk with every item type at its extremes, with a sub-chunk nested below it. */
    void fillLevel (Chunk& chunk, int level)
    {
        // checkLevel reads the items in exactly this order, so a change to either function needs
        // the same change in the other.
        const auto& pattern = binaryPattern();

        // The same name is used twice on purpose: items are reached by position, so names need not
        // be unique.
        EXPECT_TRUE (chunk.addBool ("bool", false));
        EXPECT_TRUE (chunk.addBool ("bool", true));

        for (auto v : intExtremes<int8_t>())    EXPECT_TRUE (chunk.addInt8 ("int8", v));
        for (auto v : intExtremes<int16_t>())   EXPECT_TRUE (chunk.addInt16 ("int16", v));
        for (auto v : intExtremes<int32_t>())   EXPECT_TRUE (chunk.addInt32 ("int32", v));
        for (auto v : intExtremes<int64_t>())   EXPECT_TRUE (chunk.addInt64 ("int64", v));
        for (auto v : floatExtremes<float>())   EXPECT_TRUE (chunk.addFloat ("float", v));
        for (auto v : floatExtremes<double>())  EXPECT_TRUE (chunk.addDouble ("double", v));

        // An empty name and an empty text both come down to a lone NUL in the stream.
        EXPECT_TRUE (chunk.addString ("", ""));
        EXPECT_TRUE (chunk.addString (longItemName.c_str(), "short"));
        EXPECT_TRUE (chunk.addString ("long", longText().c_str()));

        // A null pointer is accepted as long as the size is 0; with a size above 0 the add is
        // refused.
        EXPECT_TRUE (chunk.addBinary ("empty owned", nullptr, 0, true));
        EXPECT_TRUE (chunk.addBinary ("empty referenced", pattern.data(), 0, false));
        // The last argument decides about ownership: true makes the chunk copy the bytes, false
        // makes it keep the pointer it was given.
        EXPECT_TRUE (chunk.addBinary ("owned", pattern.data(), pattern.size(), true));
        EXPECT_TRUE (chunk.addBinary ("referenced", pattern.data(), pattern.size(), false));

        if (level + 1 < treeDepth)
        {
            // The raw pointer is handed over with addChunk below, and nothing here deletes it.
            auto* child = new Chunk (levelId (level + 1), levelName (level + 1).c_str());
            // Recursion ends at level 4, where level + 1 equals treeDepth and no further child is
            // made.
            fillLevel (*child, level + 1);
            EXPECT_TRUE (chunk.addChunk ("child", child));
        }

        EXPECT_TRUE (chunk.addChunk ("empty child", new Chunk (0, "")));
        // An item behind the sub-chunks shows whether a reader finds its place in the parent again
        // after the nested data.
        EXPECT_TRUE (chunk.addInt32 ("after", level));
    }

    /** Reads back what fillLevel wrote. Binaries read from a stream are all owned. */
    void checkLevel (Chunk& chunk, int level, bool readFromStream)
    {
        // The traces of the recursive calls pile up, so a failure message names every level on the
        // way down.
        SCOPED_TRACE ("level " + std::to_string (level));
        const auto& pattern = binaryPattern();

        EXPECT_EQ (chunk.getId(), levelId (level));
        EXPECT_EQ (std::string (chunk.getName()), levelName (level));
        // The checks below need the cursor on the first item, which getChunk (true) provides for
        // the children.
        EXPECT_EQ (chunk.getCursorIndex(), 0u);

        expectHeader (chunk, Chunk::TypeBool, "bool");
        EXPECT_FALSE (chunk.getBool());
        expectHeader (chunk, Chunk::TypeBool, "bool");
        EXPECT_TRUE (chunk.getBool());

        for (auto v : intExtremes<int8_t>())    { expectHeader (chunk, Chunk::TypeInt8, "int8");     EXPECT_EQ (chunk.getInt8(), v); }
        for (auto v : intExtremes<int16_t>())   { expectHeader (chunk, Chunk::TypeInt16, "int16");   EXPECT_EQ (chunk.getInt16(), v); }
        for (auto v : intExtremes<int32_t>())   { expectHeader (chunk, Chunk::TypeInt32, "int32");   EXPECT_EQ (chunk.getInt32(), v); }
        for (auto v : intExtremes<int64_t>())   { expectHeader (chunk, Chunk::TypeInt64, "int64");   EXPECT_EQ (chunk.getInt64(), v); }
        // Bits are compared because == would accept 0.0 where -0.0 was stored.
        for (auto v : floatExtremes<float>())   { expectHeader (chunk, Chunk::TypeFloat, "float");   EXPECT_EQ (bitsOf (chunk.getFloat()), bitsOf (v)); }
        for (auto v : floatExtremes<double>())  { expectHeader (chunk, Chunk::TypeDouble, "double"); EXPECT_EQ (bitsOf (chunk.getDouble()), bitsOf (v)); }

        expectHeader (chunk, Chunk::TypeString, "");
        EXPECT_STREQ (chunk.getString(), "");
        expectHeader (chunk, Chunk::TypeString, longItemName.c_str());
        EXPECT_STREQ (chunk.getString(), "short");
        expectHeader (chunk, Chunk::TypeString, "long");
        // EXPECT_TRUE keeps a failure from printing two texts of 100000 bytes, many of them
        // unprintable.
        EXPECT_TRUE (chunk.getString() == longText());

        // ownedWhenAdded is the flag that fillLevel passed to addBinary. The ASSERTs inside leave
        // only this lambda, so the checks after a failed call still run.
        auto checkBinary = [&] (const char* name, size_t expectedSize, bool ownedWhenAdded)
        {
            expectHeader (chunk, Chunk::TypeBinary, name);
            uint64_t size = 12345;
            // size and owned start out wrong, so the checks pass only if getBinary sets both of
            // them.
            bool owned = ! ownedWhenAdded;
            auto* data = chunk.getBinary (size, owned);

            ASSERT_EQ (size, (uint64_t) expectedSize) << name;
            // Ownership is not part of the stream: a binary added by reference comes back from a
            // read as an owned copy.
            EXPECT_EQ (owned, ownedWhenAdded || readFromStream) << name;

            if (expectedSize > 0)
            {
                ASSERT_NE (data, nullptr);
                EXPECT_EQ (std::memcmp (data, pattern.data(), expectedSize), 0) << name;
                // A referenced binary has to return the very pointer it was given, an owned one a
                // different address with equal contents.
                EXPECT_EQ (data == pattern.data(), ! owned) << name;
            }
        };

        checkBinary ("empty owned", 0, true);
        checkBinary ("empty referenced", 0, false);
        checkBinary ("owned", pattern.size(), true);
        checkBinary ("referenced", pattern.size(), false);

        if (level + 1 < treeDepth)
        {
            expectHeader (chunk, Chunk::TypeChunk, "child");
            auto* child = chunk.getChunk (true);
            // A null child would be dereferenced below, so this ends the check of the level
            // instead of carrying on.
            ASSERT_NE (child, nullptr);
            checkLevel (*child, level + 1, readFromStream);
        }

        expectHeader (chunk, Chunk::TypeChunk, "empty child");
        auto* empty = chunk.getChunk (true);
        ASSERT_NE (empty, nullptr);
        EXPECT_EQ (empty->getId(), 0u);
        EXPECT_STREQ (empty->getName(), "");
        EXPECT_EQ (empty->getNumItems(), 0u);

        expectHeader (chunk, Chunk::TypeInt32, "after");
        EXPECT_EQ (chunk.getInt32(), level);

        // Together these show that the level held no further items and that none of the reads
        // above hit a wrong type.
        EXPECT_FALSE (chunk.hasMoreItems());
        EXPECT_FALSE (chunk.hasReadError());
    }

    //==============================================================================
    const uint8_t fiveBytes[] = { 0x10, 0x00, 0x20, 0xff, 0x30 };

    /** A small tree holding every item type once, sub-chunks two levels deep. */
    std::unique_ptr<Chunk> buildCompactTree()
    {
        // The print test spells out these names, values and item counts (11 here, 3 in each
        // sub-chunk), so it has to follow any change made here.
        auto root = std::make_unique<Chunk> (42, "root");
        root->addBool ("flag", true);
        root->addInt8 ("i8", -128);
        root->addInt16 ("i16", 32767);
        root->addInt32 ("i32", -7);
        root->addInt64 ("i64", 1234567890123LL);
        root->addFloat ("f", 0.5f);
        root->addDouble ("d", -2.25);
        root->addString ("s", "hello");
        root->addBinary ("bin", fiveBytes, sizeof (fiveBytes), true);

        auto* middle = new Chunk (43, "middle");
        middle->addInt32 ("x", 1);

        auto* inner = new Chunk (44, "inner");
        inner->addString ("t", "");
        // Added by reference, unlike "bin" in the root, so the tree has both kinds of binary.
        // fiveBytes lives as long as the program, which the stored pointer needs.
        inner->addBinary ("b", fiveBytes, sizeof (fiveBytes), false);
        inner->addBool ("off", false);

        middle->addChunk ("leaf", inner);
        // Comes after the nested sub-chunk, so the middle level too has to be picked up again once
        // its child is done.
        middle->addInt16 ("after", -1);

        root->addChunk ("sub", middle);
        root->addString ("end", "bye");
        return root;
    }

    ByteVector seventeenByteChunk()
    {
        // Id 7, name "n", one item, then type 3, name "x" and value 5: 4 + 2 + 4 + 1 + 2 + 4 = 17
        // bytes.
        return { 0x07, 0x00, 0x00, 0x00,  0x6e, 0x00,  0x01, 0x00, 0x00, 0x00,  0x03,  0x78, 0x00,  0x05, 0x00, 0x00, 0x00 };
    }

    ByteVector nineByteEmptyChunk()
    {
        // Id 0, an empty name that is just its NUL, and item count 0: 4 + 1 + 4 bytes.
        return { 0x00, 0x00, 0x00, 0x00,  0x00,  0x00, 0x00, 0x00, 0x00 };
    }

    /** A root with the given number of sub-chunks nested one inside the other. */
    ByteVector nestedStream (int levels)
    {
        Bytes b;

        // Each pass writes a chunk that announces one item, and the header of that item, whose
        // value is the next chunk. Two levels give ids 0, 1 and 2 in 2 * 12 + 9 = 33 bytes.
        for (int i = 0; i < levels; ++i)
            b.chunkHeader ((uint32_t) i, "", 1).itemHeader (Chunk::TypeChunk, "c");

        // The innermost chunk has no items and so closes the whole nest, since chunks carry no end
        // marker.
        b.chunkHeader ((uint32_t) levels, "", 0);
        return b.data;
    }

}

//==============================================================================
TEST (ChunkStreamFormTest, OneInt32ItemChunkIsTheSeventeenBytesAndReadsBack)
{
    Chunk chunk (7, "n");
    EXPECT_TRUE (chunk.addInt32 ("x", 5));
    EXPECT_EQ (written (chunk), seventeenByteChunk());

    // The target already has an id, a name and an item, so leftovers would be noticed if read
    // merely added to them.
    Chunk back (99, "old");
    back.addString ("stale", "gone");
    ASSERT_TRUE (readFrom (back, seventeenByteChunk()));

    EXPECT_EQ (back.getId(), 7u);
    EXPECT_STREQ (back.getName(), "n");
    ASSERT_EQ (back.getNumItems(), 1u);
    expectHeader (back, Chunk::TypeInt32, "x");
    EXPECT_EQ (back.getInt32(), 5);
    EXPECT_FALSE (back.hasReadError());
    // The cursor is at the end by now, yet all items are written: the output does not depend on
    // the cursor.
    EXPECT_EQ (written (back), seventeenByteChunk());
}

TEST (ChunkStreamFormTest, EmptyChunkIsTheNineBytesAndReadingItEmptiesAChunk)
{
    EXPECT_EQ (written (Chunk (0, "")), nineByteEmptyChunk());

    Chunk back (3, "had a name");
    back.addInt32 ("x", 1);
    // The old content includes a sub-chunk, so emptying has to deal with a nested tree as well.
    back.addChunk ("sub", new Chunk (4, "sub"));
    ASSERT_TRUE (readFrom (back, nineByteEmptyChunk()));

    EXPECT_EQ (back.getId(), 0u);
    EXPECT_STREQ (back.getName(), "");
    EXPECT_EQ (back.getNumItems(), 0u);
    EXPECT_FALSE (back.hasMoreItems());
    EXPECT_EQ (written (back), nineByteEmptyChunk());
}

TEST (ChunkStreamFormTest, ThreeByteBinaryItemIsSizeThenDataWhetherOwnedOrReferenced)
{
    const uint8_t data[] = { 0xaa, 0x00, 0x55 };
    // Behind the 9-byte header come the type, the name "b" with its NUL, a 64-bit size of 3 and
    // the raw bytes. The zero inside the data shows that the size and not a NUL decides where it
    // ends.
    const ByteVector expected = concat (Bytes().chunkHeader (0, "", 1).data,
                                        { 0x07,  0x62, 0x00,  0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  0xaa, 0x00, 0x55 });

    for (bool copy : { true, false })
    {
        SCOPED_TRACE (copy ? "copied" : "referenced");
        Chunk chunk (0, "");
        EXPECT_TRUE (chunk.addBinary ("b", data, sizeof (data), copy));
        EXPECT_EQ (written (chunk), expected);

        Chunk back (1, "x");
        ASSERT_TRUE (readFrom (back, expected));
        ASSERT_EQ (back.getNumItems(), 1u);
        expectHeader (back, Chunk::TypeBinary, "b");

        uint64_t size = 0;
        bool owned = false;
        auto* p = static_cast<const uint8_t*> (back.getBinary (size, owned));
        ASSERT_EQ (size, 3u);
        ASSERT_NE (p, nullptr);
        // True in both passes, because the bytes read back have no outside buffer to refer to.
        EXPECT_TRUE (owned);
        EXPECT_EQ (ByteVector (p, p + 3), ByteVector (data, data + 3));
        EXPECT_EQ (written (back), expected);
    }
}

TEST (ChunkStreamFormTest, EachItemTypeHasItsCodeAndLittleEndianValue)
{
    // Static so that the lambda below, which captures nothing, can still use it.
    static const uint8_t twoBytes[] = { 0xab, 0xcd };

    struct Case
    {
        const char* what;
        // Adds the single item under test and returns what the add function reported.
        std::function<bool (Chunk&)> add;
        ByteVector itemBytes;
    };

    // The expected bytes are literal, so a type code that changes shows up here. For example int32
    // -2 is 0xfffffffe and is stored as fe ff ff ff, and a sub-chunk's value is simply a complete
    // chunk.
    const std::vector<Case> cases =
    {
        { "bool true",   [] (Chunk& c) { return c.addBool ("v", true); },                 { 0x01, 'v', 0, 0x01 } },
        { "bool false",  [] (Chunk& c) { return c.addBool ("v", false); },                { 0x01, 'v', 0, 0x00 } },
        { "string",      [] (Chunk& c) { return c.addString ("v", "h\xc3\xa9"); },        { 0x02, 'v', 0, 'h', 0xc3, 0xa9, 0x00 } },
        { "int32",       [] (Chunk& c) { return c.addInt32 ("v", -2); },                  { 0x03, 'v', 0, 0xfe, 0xff, 0xff, 0xff } },
        { "int64",       [] (Chunk& c) { return c.addInt64 ("v", 0x0102030405060708LL); },{ 0x04, 'v', 0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01 } },
        { "float",       [] (Chunk& c) { return c.addFloat ("v", 1.0f); },                { 0x05, 'v', 0, 0x00, 0x00, 0x80, 0x3f } },
        { "double",      [] (Chunk& c) { return c.addDouble ("v", -2.0); },               { 0x06, 'v', 0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc0 } },
        { "binary",      [] (Chunk& c) { return c.addBinary ("v", twoBytes, 2, false); }, { 0x07, 'v', 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd } },
        { "sub-chunk",   [] (Chunk& c) { return c.addChunk ("v", new Chunk (0x01020304, "k")); },
                                                                                          { 0x08, 'v', 0, 0x04, 0x03, 0x02, 0x01, 'k', 0x00, 0x00, 0x00, 0x00, 0x00 } },
        { "int8",        [] (Chunk& c) { return c.addInt8 ("v", -128); },                 { 0x09, 'v', 0, 0x80 } },
        { "int16",       [] (Chunk& c) { return c.addInt16 ("v", 0x1234); },              { 0x0a, 'v', 0, 0x34, 0x12 } },
        { "empty name",  [] (Chunk& c) { return c.addInt16 ("", -1); },                   { 0x0a, 0, 0xff, 0xff } },
    };

    for (auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        Chunk chunk (0, "");
        EXPECT_TRUE (tc.add (chunk));

        const auto expected = concat (Bytes().chunkHeader (0, "", 1).data, tc.itemBytes);
        EXPECT_EQ (written (chunk), expected);

        Chunk back (0, "");
        ASSERT_TRUE (readFrom (back, expected));
        // The first expected byte is the type code, so this ties the code in the stream to the one
        // reported for the item.
        EXPECT_EQ (back.getItemType(), tc.itemBytes[0]);
        EXPECT_EQ (written (back), expected);
    }
}

TEST (ChunkStreamFormTest, ReadConsumesExactlyOneChunkFromTheStream)
{
    // The two chunks lie back to back with nothing between them: 17 + 9 = 26 bytes.
    const auto both = concat (seventeenByteChunk(), nineByteEmptyChunk());
    juce::MemoryInputStream in (both.data(), both.size(), false);

    Chunk first (0, ""), second (5, "five");
    ASSERT_TRUE (first.read (in));
    // A reader that fetched ahead would leave the position beyond 17 and the second read would
    // start in the wrong place.
    EXPECT_EQ (in.getPosition(), 17);
    ASSERT_TRUE (second.read (in));
    EXPECT_TRUE (in.isExhausted());

    EXPECT_EQ (first.getId(), 7u);
    EXPECT_EQ (first.getInt32(), 5);
    EXPECT_EQ (second.getId(), 0u);
    EXPECT_STREQ (second.getName(), "");
    EXPECT_EQ (second.getNumItems(), 0u);
}

TEST (ChunkStreamFormTest, NonZeroBoolByteReadsAsTrueAndIsWrittenBackAsOne)
{
    const auto stream = Bytes().chunkHeader (1, "", 2)
                               .itemHeader (Chunk::TypeBool, "a").u8 (0x7f)
                               .itemHeader (Chunk::TypeBool, "b").u8 (0x00).data;
    Chunk chunk (0, "");
    ASSERT_TRUE (readFrom (chunk, stream));
    EXPECT_TRUE (chunk.getBool());
    EXPECT_FALSE (chunk.getBool());

    auto normalised = stream;
    // Index 12 is the first value byte: 9 bytes of chunk header, then type, 'a' and NUL. The 0x7f
    // there must come back as 1, as only true or false is kept.
    normalised[9 + 3] = 0x01;
    EXPECT_EQ (written (chunk), normalised);
}

//==============================================================================
TEST (ChunkTreeTest, EveryItemTypeAtItsExtremesSurvivesWriteReadWrite)
{
    Chunk original (levelId (0), levelName (0).c_str());
    fillLevel (original, 0);
    EXPECT_FALSE (original.hasAddError());

    const auto bytes = written (original);
    // False because this tree was never in a stream: its referenced binaries must still point at
    // the pattern.
    checkLevel (original, 0, false);

    Chunk copy (0, "");
    juce::MemoryInputStream in (bytes.data(), bytes.size(), false);
    ASSERT_TRUE (copy.read (in));
    // Nothing may be left over, so the reader took exactly the bytes the writer produced.
    EXPECT_TRUE (in.isExhausted());
    checkLevel (copy, 0, true);

    // checkLevel has left the cursors at the end in all levels, which must not affect the bytes
    // written.
    const auto again = written (copy);
    EXPECT_EQ (again.size(), bytes.size());
    // The vectors are compared inside EXPECT_TRUE so that a failure does not print the whole
    // stream.
    EXPECT_TRUE (again == bytes) << "rewritten tree differs from the original stream";
}

TEST (ChunkTreeTest, GetChunkWithRewindStartsTheSubChunkAtItsFirstItemEvenAfterItWasReadThrough)
{
    Chunk root (1, "root");
    auto* sub = new Chunk (2, "sub");
    sub->addInt32 ("a", 10);
    sub->addInt32 ("b", 20);
    root.addChunk ("sub", sub);

    auto* got = root.getChunk (true);
    // The stored sub-chunk itself is returned, not a copy, so its cursor position lasts from one
    // call to the next.
    ASSERT_EQ (got, sub);
    EXPECT_EQ (got->getInt32(), 10);
    EXPECT_EQ (got->getInt32(), 20);
    EXPECT_FALSE (got->hasMoreItems());

    // Rewinds the root alone; the sub-chunk's cursor stays behind its two items.
    root.top();
    EXPECT_EQ (root.getChunk (false), sub);
    EXPECT_EQ (sub->getCursorIndex(), 2u) << "without rewind the sub-chunk keeps its cursor";

    root.top();
    EXPECT_EQ (root.getChunk (true), sub);
    EXPECT_EQ (sub->getCursorIndex(), 0u);
    EXPECT_EQ (sub->getInt32(), 10);
    EXPECT_FALSE (sub->hasReadError());
}

TEST (ChunkTreeTest, AdvanceSkipsItemsOfEveryTypeAndTopRewinds)
{
    auto root = buildCompactTree();

    // One step per item ends exactly behind the last one. A further step would raise the read
    // error.
    for (uint32_t i = 0; i < root->getNumItems(); ++i)
        root->advance();

    EXPECT_FALSE (root->hasMoreItems());
    EXPECT_FALSE (root->hasReadError());

    root->top();
    EXPECT_EQ (root->getCursorIndex(), 0u);
    EXPECT_TRUE (root->getBool());
    EXPECT_EQ (root->getInt8(), -128);
}

TEST (ChunkTreeTest, RemoveAllItemsSetsIdToZeroKeepsTheNameAndLeavesAReusableChunk)
{
    auto root = buildCompactTree();
    root->getFloat(); // wrong type: raises the read error
    // The size by itself gets the add refused, which raises the add error.
    root->addBinary ("too big", fiveBytes, Chunk::binarySizeLimit, false);
    ASSERT_TRUE (root->hasReadError());
    ASSERT_TRUE (root->hasAddError());

    // Has to clear the add error too: a chunk that kept it would refuse the write further down.
    root->removeAllItems();

    EXPECT_EQ (root->getId(), 0u);
    EXPECT_STREQ (root->getName(), "root");
    EXPECT_EQ (root->getNumItems(), 0u);
    EXPECT_EQ (root->getCursorIndex(), 0u);
    EXPECT_FALSE (root->hasMoreItems());
    EXPECT_FALSE (root->hasReadError());
    EXPECT_FALSE (root->hasAddError());
    EXPECT_EQ (written (*root), Bytes().chunkHeader (0, "root", 0).data);

    EXPECT_TRUE (root->addInt32 ("x", 5));
    EXPECT_EQ (written (*root), Bytes().chunkHeader (0, "root", 1).itemHeader (Chunk::TypeInt32, "x").u32 (5).data);
}

TEST (ChunkTreeTest, ReadReplacesIdNameAndItems)
{
    auto chunk = buildCompactTree();
    chunk->getBool();
    // The second item is an int8, so this read fails and leaves the cursor at index 1.
    chunk->getInt32(); // the cursor is mid-way and the read error is raised
    ASSERT_TRUE (chunk->hasReadError());

    const auto stream = Bytes().chunkHeader (9, "new name", 1).itemHeader (Chunk::TypeString, "s").text ("fresh").data;
    ASSERT_TRUE (readFrom (*chunk, stream));

    EXPECT_EQ (chunk->getId(), 9u);
    EXPECT_STREQ (chunk->getName(), "new name");
    EXPECT_EQ (chunk->getNumItems(), 1u);
    EXPECT_EQ (chunk->getCursorIndex(), 0u);
    EXPECT_FALSE (chunk->hasReadError());
    EXPECT_STREQ (chunk->getString(), "fresh");
    EXPECT_EQ (written (*chunk), stream);
}

TEST (ChunkTreeTest, NamesAndTextsAreKeptAsRawBytes)
{
    // \xff and \x80 can never start a UTF-8 character, and \xc0\x80 is an overlong form of NUL.
    // Any conversion through a Unicode string on the way would alter or shorten such texts.
    const auto stream = Bytes().chunkHeader (1, "\xff\xc3\x28", 3)
                               .itemHeader (Chunk::TypeString, "\x80").text ("\xfe\x01 ok")
                               .itemHeader (Chunk::TypeInt8, "\xc3\xa4").u8 (3)
                               .itemHeader (Chunk::TypeString, "overlong").text ("\xc0\x80 and more than a String made of it holds").data;
    Chunk chunk (0, "");
    ASSERT_TRUE (readFrom (chunk, stream));

    EXPECT_EQ (std::string (chunk.getName()), "\xff\xc3\x28");
    EXPECT_EQ (std::string (chunk.getItemName()), "\x80");
    EXPECT_EQ (std::string (chunk.getString()), "\xfe\x01 ok");
    EXPECT_EQ (std::string (chunk.getItemName()), "\xc3\xa4");
    EXPECT_EQ (written (chunk), stream);

    CapturingLogger log;
    chunk.print (0);
    // One line for the chunk's header and one for each of its three items.
    EXPECT_EQ (log.getLines().size(), 4);
    // The searched texts stop at the opening quote, as this test does not settle how invalid bytes
    // look in the log.
    EXPECT_TRUE (log.contains ("(id:1 name:'"));
    EXPECT_TRUE (log.contains ("int8   : '"));
}

//==============================================================================
TEST (ChunkPrintTest, LogsEveryItemWithItsLabelAndIndentsSubChunksByEightSpacesPerLevel)
{
    auto root = buildCompactTree();

    // Leave cursors mid-way: printing starts from the first item regardless.
    root->getBool();

    // Created before print, so that the lines logged by it are caught.
    CapturingLogger log;
    root->print (0);

    const juce::String stars22 = juce::String::repeatedString ("*", 22);
    const juce::String stars20 = juce::String::repeatedString ("*", 20);
    // Builds the banner that opens each chunk: indent, 22 stars, the word CHUNK, 20 stars, then
    // id, name and item count.
    auto header = [&] (const char* indent, const char* rest)
    {
        return juce::String (indent) + stars22 + " CHUNK " + stars20 + " " + rest;
    };

    const char* i1 = "        ";
    const char* i2 = "                ";

    // A sub-chunk appears twice: as a "subChunk" line at the parent's indent, then as its own
    // banner and items eight spaces further in. After it the parent's remaining items follow at
    // the old indent.
    const juce::StringArray expected
    {
        header ("", "(id:42 name:'root' number of items:11)"),
        "bool   : 'flag' : true",
        "int8   : 'i8' : -128",
        "int16  : 'i16' : 32767",
        "int32  : 'i32' : -7",
        "int64  : 'i64' : 1234567890123",
        "float  : 'f' : 0.5",
        "double : 'd' : -2.25",
        "string : 's' : hello",
        "binary : 'bin' : [binary data not printed]",
        "subChunk : 'sub'",
        header (i1, "(id:43 name:'middle' number of items:3)"),
        juce::String (i1) + "int32  : 'x' : 1",
        juce::String (i1) + "subChunk : 'leaf'",
        header (i2, "(id:44 name:'inner' number of items:3)"),
        juce::String (i2) + "string : 't' : ",
        juce::String (i2) + "binary : 'b' : [binary data not printed]",
        juce::String (i2) + "bool   : 'off' : false",
        juce::String (i1) + "int16  : 'after' : -1",
        "string : 'end' : bye",
    };

    EXPECT_EQ (log.getLines(), expected) << log.getLines().joinIntoString ("\n");
    // The cursor stood at 1 before the call, so print leaves the chunk rewound rather than
    // restoring the position.
    EXPECT_EQ (root->getCursorIndex(), 0u);
    EXPECT_FALSE (root->hasReadError());
}

TEST (ChunkPrintTest, DepthIndentsTheWholeDump)
{
    Chunk chunk (5, "c");
    chunk.addInt32 ("x", 1);

    CapturingLogger log;
    // Depth counts in steps of eight spaces, so 2 puts 16 spaces before the banner and the item.
    chunk.print (2);

    ASSERT_EQ (log.getLines().size(), 2);
    EXPECT_TRUE (log.getLines()[0].startsWith ("                *"));
    EXPECT_EQ (log.getLines()[1], "                int32  : 'x' : 1");
}

//==============================================================================
namespace
{
    // Every value here is non-zero or non-empty. The getter tests need that to tell a successful
    // read from the empty result of a failed one.
    bool addSample (Chunk& chunk, uint8_t type)
    {
        switch (type)
        {
            case Chunk::TypeBool:   return chunk.addBool ("item", true);
            case Chunk::TypeString: return chunk.addString ("item", "text");
            case Chunk::TypeInt32:  return chunk.addInt32 ("item", 5);
            case Chunk::TypeInt64:  return chunk.addInt64 ("item", 6);
            case Chunk::TypeFloat:  return chunk.addFloat ("item", 1.5f);
            case Chunk::TypeDouble: return chunk.addDouble ("item", 2.5);
            case Chunk::TypeBinary: return chunk.addBinary ("item", fiveBytes, sizeof (fiveBytes), false);
            case Chunk::TypeChunk:  return chunk.addChunk ("item", new Chunk (1, "sub"));
            case Chunk::TypeInt8:   return chunk.addInt8 ("item", 7);
            case Chunk::TypeInt16:  return chunk.addInt16 ("item", 8);
            default:                return false;
        }
    }

    struct Getter
    {
        uint8_t type;
        const char* name;
        // Calls the getter and tells whether the result was the empty value. This is a real read:
        // it moves the cursor when the type matches and raises the read error when it does not.
        std::function<bool (Chunk&)> returnsEmpty;
    };

    const std::vector<Getter>& allGetters()
    {
        static const std::vector<Getter> getters =
        {
            { Chunk::TypeBool,   "getBool",   [] (Chunk& c) { return ! c.getBool(); } },
            { Chunk::TypeString, "getString", [] (Chunk& c) { auto* s = c.getString(); return s != nullptr && *s == 0; } },
            { Chunk::TypeInt32,  "getInt32",  [] (Chunk& c) { return c.getInt32() == 0; } },
            { Chunk::TypeInt64,  "getInt64",  [] (Chunk& c) { return c.getInt64() == 0; } },
            { Chunk::TypeFloat,  "getFloat",  [] (Chunk& c) { return bitsOf (c.getFloat()) == 0; } },
            { Chunk::TypeDouble, "getDouble", [] (Chunk& c) { return bitsOf (c.getDouble()) == 0; } },
            { Chunk::TypeBinary, "getBinary", [] (Chunk& c)
                {
                    // Both start with values a failed getBinary must overwrite: size has to become
                    // 0 and owned false.
                    uint64_t size = 99;
                    bool owned = true;
                    auto* p = c.getBinary (size, owned);
                    return p == nullptr && size == 0 && ! owned;
                } },
            { Chunk::TypeChunk,  "getChunk",  [] (Chunk& c) { return c.getChunk (true) == nullptr; } },
            { Chunk::TypeInt8,   "getInt8",   [] (Chunk& c) { return c.getInt8() == 0; } },
            { Chunk::TypeInt16,  "getInt16",  [] (Chunk& c) { return c.getInt16() == 0; } },
        };

        return getters;
    }
}

TEST (ChunkCheckedReadTest, GetterOfAnotherTypeReturnsEmptyStaysPutAndFlagsTheError)
{
    for (auto& stored : allGetters())
    {
        SCOPED_TRACE (std::string ("stored item read by ") + stored.name);
        Chunk chunk (1, "c");
        ASSERT_TRUE (addSample (chunk, stored.type));

        for (auto& getter : allGetters())
        {
            // The matching getter is kept for the end, because a successful read would move the
            // cursor and spoil the remaining checks.
            if (getter.type == stored.type)
                continue;

            EXPECT_TRUE (getter.returnsEmpty (chunk)) << getter.name;
            EXPECT_EQ (chunk.getCursorIndex(), 0u) << getter.name;
            EXPECT_EQ (chunk.getItemType(), stored.type) << getter.name;
            EXPECT_TRUE (chunk.hasReadError()) << getter.name;
            // Cleared after each attempt so that the next getter has to raise the flag itself.
            chunk.clearReadError();
        }

        // After nine failed attempts the item is still readable with its own getter, and this time
        // the cursor moves on.
        EXPECT_FALSE (stored.returnsEmpty (chunk));
        EXPECT_EQ (chunk.getCursorIndex(), 1u);
        EXPECT_FALSE (chunk.hasReadError());
    }
}

TEST (ChunkCheckedReadTest, EveryGetterPastTheEndReturnsEmptyAndFlagsTheError)
{
    Chunk chunk (1, "c");
    chunk.addInt32 ("x", 3);
    // Puts the cursor behind the only item, at index 1, where every getter below has to fail.
    EXPECT_EQ (chunk.getInt32(), 3);

    for (auto& getter : allGetters())
    {
        EXPECT_TRUE (getter.returnsEmpty (chunk)) << getter.name;
        EXPECT_EQ (chunk.getCursorIndex(), 1u) << getter.name;
        EXPECT_TRUE (chunk.hasReadError()) << getter.name;
        chunk.clearReadError();
    }

    EXPECT_EQ (chunk.getItemType(), 0);
    // Behind the end the name is an empty string and not null, so callers can use it without a
    // check.
    ASSERT_NE (chunk.getItemName(), nullptr);
    EXPECT_STREQ (chunk.getItemName(), "");

    // The loop left the flag cleared, so the error seen after this call comes from advance itself.
    chunk.advance();
    EXPECT_EQ (chunk.getCursorIndex(), 1u);
    EXPECT_TRUE (chunk.hasReadError());

    // In a chunk without items the cursor is at its end from the start, and the getters must
    // behave just the same.
    Chunk empty (2, "empty");

    for (auto& getter : allGetters())
        EXPECT_TRUE (getter.returnsEmpty (empty)) << getter.name;

    EXPECT_TRUE (empty.hasReadError());
}

// Asking ahead is how a reader passes over a damaged part without an error per item:
// it looks from the cursor, moves nothing and flags nothing.
TEST (ChunkCheckedReadTest, NextItemsAreLooksAheadFromTheCursorWithoutMovingOrFlagging)
{
    Chunk chunk (1, "c");
    chunk.addInt32 ("a", 5);
    chunk.addString ("b", "text");
    chunk.addChunk ("c", new Chunk (2, "sub"));

    // fromFirst and fromSecond are the answers expected with the cursor on the first and on the
    // second item.
    struct Case { std::initializer_list<Chunk::ItemType> types; bool fromFirst, fromSecond; };
    // An empty list matches anywhere. String, chunk does not match from the int32 but does from
    // the second item, and adding a bool to that list asks for more items than are left.
    const Case cases[] = {
        { {},                                                          true,  true },
        { { Chunk::TypeInt32, Chunk::TypeString },                     true,  false },
        { { Chunk::TypeInt32, Chunk::TypeString, Chunk::TypeChunk },   true,  false },
        { { Chunk::TypeString, Chunk::TypeChunk },                     false, true },
        { { Chunk::TypeInt32, Chunk::TypeInt32 },                      false, false },
        { { Chunk::TypeString, Chunk::TypeChunk, Chunk::TypeBool },    false, false }, // past the end
    };

    for (const auto& c : cases)
    {
        chunk.top();
        EXPECT_EQ (chunk.nextItemsAre (c.types), c.fromFirst);
        chunk.advance();
        EXPECT_EQ (chunk.nextItemsAre (c.types), c.fromSecond);
        // Only the advance above has moved the cursor; the look ahead from the second item leaves
        // it at 1.
        EXPECT_EQ (chunk.getCursorIndex(), 1u);
    }

    EXPECT_FALSE (chunk.hasReadError());
    EXPECT_STREQ (chunk.getString(), "text");
}

TEST (ChunkCheckedReadTest, ReadErrorStaysUntilClearedRemovedOrReadAgain)
{
    Chunk chunk (1, "c");
    chunk.addInt32 ("a", 5);
    chunk.addInt32 ("b", 6);

    // The wrong type gives 0 and leaves the cursor in place, which is why the next read still gets
    // 5.
    EXPECT_EQ (chunk.getInt64(), 0);
    EXPECT_TRUE (chunk.hasReadError());
    EXPECT_EQ (chunk.getInt32(), 5);
    EXPECT_EQ (chunk.getInt32(), 6);
    EXPECT_TRUE (chunk.hasReadError()) << "later good reads do not clear the flag";

    chunk.clearReadError();
    EXPECT_FALSE (chunk.hasReadError());

    // Both items are consumed by now, so this fails for want of an item and not because of the
    // type.
    chunk.getBool();
    ASSERT_TRUE (chunk.hasReadError());
    chunk.removeAllItems();
    EXPECT_FALSE (chunk.hasReadError());

    chunk.getBool();
    ASSERT_TRUE (chunk.hasReadError());
    ASSERT_TRUE (readFrom (chunk, seventeenByteChunk()));
    EXPECT_FALSE (chunk.hasReadError());
}

//==============================================================================
TEST (ChunkReadFailureTest, UnknownItemTypeIsDroppedAndTheNextByteStartsTheNextItem)
{
    // The known codes are 1 to 10, so 0 and 11 lie directly outside them, and 0x7f and 0xff are
    // far off.
    for (uint8_t unknown : { (uint8_t) 0, (uint8_t) 11, (uint8_t) 0x7f, (uint8_t) 0xff })
    {
        SCOPED_TRACE ("type code " + std::to_string (unknown));
        // The unknown item has a type and a name but no value bytes. The reader cannot know how
        // long a value would be, so it goes on with the byte right after the name.
        const auto stream = Bytes().chunkHeader (1, "u", 3)
                                   .itemHeader (Chunk::TypeInt32, "a").u32 (1)
                                   .itemHeader (unknown, "z")
                                   .itemHeader (Chunk::TypeInt8, "q").u8 (0xff).data;
        Chunk chunk (0, "");
        ASSERT_TRUE (readFrom (chunk, stream));
        // A dropped item is not an error; it is simply missing from the count, 2 instead of the
        // announced 3.
        EXPECT_FALSE (chunk.hasReadError());
        ASSERT_EQ (chunk.getNumItems(), 2u);

        expectHeader (chunk, Chunk::TypeInt32, "a");
        EXPECT_EQ (chunk.getInt32(), 1);
        expectHeader (chunk, Chunk::TypeInt8, "q");
        EXPECT_EQ (chunk.getInt8(), -1);

        EXPECT_EQ (written (chunk), Bytes().chunkHeader (1, "u", 2)
                                           .itemHeader (Chunk::TypeInt32, "a").u32 (1)
                                           .itemHeader (Chunk::TypeInt8, "q").u8 (0xff).data);
    }
}

TEST (ChunkReadFailureTest, EveryTruncatedPrefixOfAValidStreamFailsAndLeavesAConsistentChunk)
{
    const auto full = written (*buildCompactTree());

    // Starts with the empty stream and stops one byte short of the full one, so a cut falls inside
    // every header, name, value and sub-chunk.
    for (size_t length = 0; length < full.size(); ++length)
    {
        SCOPED_TRACE ("prefix of " + std::to_string (length) + " bytes");
        const ByteVector prefix (full.begin(), full.begin() + (std::ptrdiff_t) length);

        Chunk chunk (0, "");
        EXPECT_FALSE (readFrom (chunk, prefix));
        EXPECT_TRUE (chunk.hasReadError());

        // What was read up to the cut is a well-formed tree of its own.
        const auto partial = written (chunk);
        // A partial item left in the chunk, or a count that included it, would make this second
        // read fail.
        Chunk again (0, "");
        EXPECT_TRUE (readFrom (again, partial));
    }

    // The uncut stream has to succeed, which shows that the failures above come from the cuts.
    Chunk chunk (0, "");
    EXPECT_TRUE (readFrom (chunk, full));
    EXPECT_FALSE (chunk.hasReadError());
}

TEST (ChunkReadFailureTest, ItemsReadBeforeTheStreamEndedStayInTheChunk)
{
    // Announces two items but holds one. Its bytes 34 12 are 0x1234, low byte first.
    const auto stream = Bytes().chunkHeader (3, "short", 2).itemHeader (Chunk::TypeInt16, "x").u8 (0x34).u8 (0x12).data;
    Chunk chunk (0, "");
    EXPECT_FALSE (readFrom (chunk, stream));

    EXPECT_EQ (chunk.getId(), 3u);
    EXPECT_STREQ (chunk.getName(), "short");
    ASSERT_EQ (chunk.getNumItems(), 1u);
    EXPECT_EQ (chunk.getInt16(), 0x1234);
}

TEST (ChunkReadFailureTest, AbsurdItemCountInANineByteStreamFailsAtOnce)
{
    // The last four bytes are the count 0xffffffff, more than four thousand million items, with no
    // item data behind it.
    const ByteVector stream { 0x00, 0x00, 0x00, 0x00,  0x00,  0xff, 0xff, 0xff, 0xff };
    Chunk chunk (0, "");

    // Reading stops at the end of the nine bytes instead of looping over the announced count.
    EXPECT_FALSE (readFrom (chunk, stream));

    EXPECT_EQ (chunk.getNumItems(), 0u);
    EXPECT_TRUE (chunk.hasReadError());
}

TEST (ChunkReadFailureTest, BinaryLargerThanTheRestOfTheStreamIsRefusedWithoutAllocatingIt)
{
    // Three data bytes follow, so 4 is the smallest size that does not fit. 0x7fffffff is one
    // below the size limit and 2^31 equals it, while the last two would turn negative in a signed
    // 64-bit number.
    for (uint64_t announced : { (uint64_t) 4, (uint64_t) 0x7fffffff, (uint64_t) 1 << 31, (uint64_t) 1 << 63, ~(uint64_t) 0 })
    {
        SCOPED_TRACE ("announced " + std::to_string (announced));
        const auto stream = Bytes().chunkHeader (0, "", 1).itemHeader (Chunk::TypeBinary, "b")
                                   .u64 (announced).u8 (1).u8 (2).u8 (3).data;
        HeapWatchingStream in (stream);
        Chunk chunk (0, "");

        EXPECT_FALSE (chunk.read (in));

        // 64 MiB leaves room for unrelated heap use but lies far below the almost 2 GiB that an
        // allocation of 0x7fffffff bytes would take.
        EXPECT_LT (in.heapGrowth(), (size_t) 64 << 20);
        EXPECT_EQ (chunk.getNumItems(), 0u);
        EXPECT_TRUE (chunk.hasReadError());
    }
}

TEST (ChunkReadFailureTest, BinaryOfTwoGigabytesOrMoreIsRefusedEvenFromAStreamOfUnknownLength)
{
    // The stream never runs out and does not tell its length, so the size limit is the only ground
    // for refusing these.
    for (uint64_t announced : { Chunk::binarySizeLimit, ~(uint64_t) 0 })
    {
        SCOPED_TRACE ("announced " + std::to_string (announced));
        const auto header = Bytes().chunkHeader (0, "", 1).itemHeader (Chunk::TypeBinary, "b").u64 (announced).data;
        EndlessStream in (header);
        Chunk chunk (0, "");

        EXPECT_FALSE (chunk.read (in));
        // The header is 9 + 3 + 8 = 20 bytes, and the position must stop right behind the
        // announced size.
        EXPECT_EQ (in.getPosition(), (juce::int64) header.size()) << "no data may be read for a refused binary";
        EXPECT_LT (in.heapGrowth(), (size_t) 64 << 20);
        EXPECT_TRUE (chunk.hasReadError());
    }

    // A modest binary from the same kind of stream is read as usual.
    EndlessStream in (Bytes().chunkHeader (0, "", 1).itemHeader (Chunk::TypeBinary, "b").u64 (10).data);
    Chunk chunk (0, "");
    ASSERT_TRUE (chunk.read (in));

    uint64_t size = 0;
    bool owned = false;
    auto* p = static_cast<const uint8_t*> (chunk.getBinary (size, owned));
    ASSERT_EQ (size, 10u);
    // The stream gives zeros after its prefix, so the ten data bytes are all 0.
    EXPECT_EQ (ByteVector (p, p + 10), ByteVector (10, 0));
}

TEST (ChunkReadFailureTest, NestingOfAThousandSubChunksIsReadButOneMoreIsRefused)
{
    const auto accepted = nestedStream (Chunk::maxNestingDepth);
    Chunk chunk (0, "");
    ASSERT_TRUE (readFrom (chunk, accepted));

    Chunk* level = &chunk;

    // Goes down one sub-chunk per pass. The null check ends the loop early if the nest is too
    // shallow, and the assertion after it reports that.
    for (int i = 0; i < Chunk::maxNestingDepth && level != nullptr; ++i)
        level = level->getChunk (true);

    ASSERT_NE (level, nullptr);
    // nestedStream numbers the chunks from the root at 0, so the id equals the depth that was
    // reached.
    EXPECT_EQ (level->getId(), (uint32_t) Chunk::maxNestingDepth);
    EXPECT_EQ (level->getNumItems(), 0u);
    EXPECT_TRUE (written (chunk) == accepted);

    Chunk refused (0, "");
    // Exceeds the limit by a single level, with a stream that is otherwise well formed.
    EXPECT_FALSE (readFrom (refused, nestedStream (Chunk::maxNestingDepth + 1)));
    EXPECT_TRUE (refused.hasReadError());
}

//==============================================================================
TEST (ChunkWriteFailureTest, WriteFailsWhenTheStreamRefusesAnyOfItsWrites)
{
    const auto root = buildCompactTree();
    const auto full = written (*root);

    // A run with nothing refused: it gives the number of write calls for the loop below and shows
    // that this stream type by itself does not change the output.
    auto accepting = RefusingOutputStream::refusingCall (-1);
    ASSERT_TRUE (root->write (accepting));
    EXPECT_EQ (accepting.accepted, full);
    ASSERT_GT (accepting.calls, 1);

    // One refused call anywhere (header, a run of plain items, binary data, a sub-chunk)...
    for (int call = 0; call < accepting.calls; ++call)
    {
        auto out = RefusingOutputStream::refusingCall (call);
        // The calls after the refused one succeed again, so write must remember a failure and not
        // go by its last call.
        EXPECT_FALSE (root->write (out)) << "refusing write call " << call;
    }

    // ...or a stream that fills up at any byte.
    for (size_t limit = 0; limit < full.size(); ++limit)
    {
        // The limit stays below the full size, since a stream that holds exactly all bytes would
        // be no failure.
        auto out = RefusingOutputStream::fullAfter (limit);
        EXPECT_FALSE (root->write (out)) << "stream full after " << limit << " bytes";
    }
}

TEST (ChunkWriteFailureTest, RefusedAddStoresNothingAndMakesWriteFail)
{
    struct Case
    {
        const char* what;
        std::function<bool (Chunk&)> add;
    };

    // The announced sizes go far beyond the five bytes behind the pointer, so an add has to refuse
    // them before it touches the data.
    const std::vector<Case> cases =
    {
        { "binary of 2^31 bytes, referenced",  [] (Chunk& c) { return c.addBinary ("b", fiveBytes, Chunk::binarySizeLimit, false); } },
        { "binary of 2^31 bytes, copied",      [] (Chunk& c) { return c.addBinary ("b", fiveBytes, Chunk::binarySizeLimit, true); } },
        { "binary of 2^64-1 bytes",            [] (Chunk& c) { return c.addBinary ("b", fiveBytes, ~(uint64_t) 0, true); } },
        { "binary without data",               [] (Chunk& c) { return c.addBinary ("b", nullptr, 4, true); } },
        { "null sub-chunk",                    [] (Chunk& c) { return c.addChunk ("c", nullptr); } },
    };

    for (auto& tc : cases)
    {
        SCOPED_TRACE (tc.what);
        Chunk chunk (1, "c");
        EXPECT_TRUE (chunk.addInt32 ("before", 1));
        // Placed between two good adds: the refusal must neither disturb the item before it nor
        // stop the one after it.
        EXPECT_FALSE (tc.add (chunk));
        EXPECT_TRUE (chunk.addInt32 ("after", 2));

        EXPECT_EQ (chunk.getNumItems(), 2u);
        EXPECT_TRUE (chunk.hasAddError());
        EXPECT_EQ (chunk.getInt32(), 1);
        EXPECT_EQ (chunk.getInt32(), 2);

        juce::MemoryOutputStream out;
        // The output stream accepts everything; write fails because of the remembered add error,
        // so an incomplete chunk is not taken for a complete one.
        EXPECT_FALSE (chunk.write (out));
    }
}

TEST (ChunkWriteFailureTest, AddErrorInASubChunkMakesTheParentsWriteFail)
{
    // The sub-chunk fails before it is added...
    {
        auto* sub = new Chunk (2, "sub");
        // Null data with a size of 1 is refused and leaves the add error in the sub-chunk.
        sub->addBinary ("b", nullptr, 1, false);

        Chunk root (1, "root");
        // The sub-chunk is still accepted, hence true, but the parent takes on its error, as the
        // next line shows.
        EXPECT_TRUE (root.addChunk ("sub", sub));
        EXPECT_TRUE (root.hasAddError());

        juce::MemoryOutputStream out;
        EXPECT_FALSE (root.write (out));
    }

    // ...or after, deeper down the tree.
    {
        auto* sub = new Chunk (2, "sub");
        auto* leaf = new Chunk (3, "leaf");
        sub->addChunk ("leaf", leaf);

        Chunk root (1, "root");
        root.addChunk ("sub", sub);
        juce::MemoryOutputStream good;
        // Before the error the same tree is written without trouble, so the failure below is due
        // to the leaf alone.
        EXPECT_TRUE (root.write (good));

        // The error arises two levels below the root after everything was linked together, so
        // write has to find it on its way through the tree.
        leaf->addBinary ("b", fiveBytes, Chunk::binarySizeLimit, false);

        juce::MemoryOutputStream out;
        EXPECT_FALSE (root.write (out));
    }
}

//==============================================================================
TEST (ChunkGrowthTest, AddingManyItemsReallocatesTheBufferOnlyLogarithmicallyOften)
{
    constexpr int count = 10000;
    Chunk chunk (1, "many");

    {
        // Counts while it is in scope, and the braces end it before the checks that follow. The
        // chunk is made outside, so only the adds are measured.
        AllocationCounter::Scope allocations;

        for (int i = 0; i < count; ++i)
            chunk.addInt32 ("v", i * 3);

        // At the 7 bytes an item takes in the stream, 10000 items need 70000 bytes, which doubling
        // from 1 reaches in 17 steps. An allocation for each add would come to 10000.
        EXPECT_LT (allocations.allocations(), 64);
    }

    ASSERT_EQ (chunk.getNumItems(), (uint32_t) count);

    for (int i = 0; i < count; ++i)
        ASSERT_EQ (chunk.getInt32(), i * 3);

    EXPECT_FALSE (chunk.hasReadError());
}

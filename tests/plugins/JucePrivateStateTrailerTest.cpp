// The trailer plugins made with JUCE put after their component state: a state whose
// trailer JUCE's plugin side would read off the front of the state, or whose private
// data it would loop, allocate or recurse over, never reaches the plugin.

#include "audio/plugins/JucePrivateStateTrailer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
    /** A component state as a plugin made with JUCE saves it: its own bytes, eight
        zeros, the private data, its size and the identifier. */
    juce::MemoryBlock stateWith (const juce::MemoryBlock& privateData, juce::uint64 declaredSize)
    {
        // With the 29 bytes that bypassTree() gives, the result is 18 + 8 + 29 + 8 + 15 = 78
        // bytes. The identifier goes in without a NUL, so its last letter is the last byte of the
        // state.
        juce::MemoryOutputStream out;
        out.write ("plugin's own state", 18);
        out.writeInt64 (0);
        out.write (privateData.getData(), privateData.getSize());
        // The size is written as given and need not match privateData, which lets a test claim
        // bytes the state doesn't hold. The cast keeps the bits, so 2^63 becomes a negative number
        // to anyone who reads the field as signed.
        out.writeInt64 ((juce::int64) declaredSize);
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    }

    juce::MemoryBlock stateWith (const juce::MemoryBlock& privateData)
    {
        return stateWith (privateData, privateData.getSize());
    }

    juce::MemoryBlock written (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock bytes (std::initializer_list<int> values)
    {
        // Each append copies one byte from the address of an int, which on a little-endian machine
        // is its low byte: 0xca goes in as the single byte 0xca. A value above 0xff would lose its
        // upper part.
        juce::MemoryBlock block;

        for (auto value : values)
            block.append (&value, 1);

        return block;
    }

    // The stream holds the type with its NUL (16 bytes), the property count (2), "Bypass" with its
    // NUL (7), the value (3) and the child count (1), 29 bytes in all. The damage done in the
    // refusal test relies on these positions.
    juce::MemoryBlock bypassTree()
    {
        juce::ValueTree tree ("JUCEPrivateData");
        tree.setProperty ("Bypass", true, nullptr);
        return written (tree);
    }

    juce::Result checked (const juce::MemoryBlock& state)
    {
        return JucePrivateStateTrailer::check (state.getData(), state.getSize());
    }
}

TEST (JucePrivateStateTrailer, TrailersJuceWritesPass)
{
    juce::ValueTree everyKind ("JUCEPrivateData");
    everyKind.setProperty ("int", 7, nullptr);
    // 2^40 doesn't fit in 32 bits, so this value needs the 64-bit form and can't pass as a second
    // int.
    everyKind.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    everyKind.setProperty ("double", 0.25, nullptr);
    everyKind.setProperty ("false", false, nullptr);
    everyKind.setProperty ("text", juce::String::fromUTF8 ("gr\xc3\xbc" "n"), nullptr);
    everyKind.setProperty ("binary", juce::MemoryBlock ("abc", 3), nullptr);
    // The inner array takes the check down one more level. A limit on nesting has to let this
    // through while it refuses the forty levels of the other test.
    everyKind.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0 } }, nullptr);
    everyKind.appendChild (juce::ValueTree ("child").setProperty ("x", 1, nullptr), nullptr);

    const struct { const char* what; juce::MemoryBlock state; } cases[] = {
        { "the bypass switch", stateWith (bypassTree()) },
        { "every kind of value and a child", stateWith (written (everyKind)) },
        { "no private data (the plugin has its own bypass)", stateWith ({}) },
        { "a state without the trailer", juce::MemoryBlock ("plain state", 11) },
        { "an empty state", {} },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (checked (c.state).wasOk()) << c.what << ": " << checked (c.state).getErrorMessage();
}

TEST (JucePrivateStateTrailer, TrailersJuceWouldReadBeyondOrLoopOverAreRefused)
{
    const auto tree = bypassTree();
    const auto damagedTree = [&] (const std::function<void (juce::MemoryBlock&)>& damage)
    {
        // The damage is done to a copy, so one case can't spoil the next. stateWith then declares
        // the damaged copy's own size, so the size field is right and the refusal has to come from
        // reading the tree.
        auto copy = tree;
        damage (copy);
        return stateWith (copy);
    };

    // Type, one property "Bypass" (a bool), no children: the counts sit after the texts.
    const auto propertyCountAt = (size_t) 16;
    const auto childCountAt = tree.getSize() - 1;

    juce::MemoryBlock deepArrays;
    for (int i = 0; i < 40; ++i)
        deepArrays.append ("\x01\x02\x07\x01\x01", 5); // a var of 2 bytes: an array of one element

    // Counts are stored as a length byte and then the value, low byte first: 03 40 42 0f is
    // 0x0f4240, a million. The top bit of the length byte means negative, so 0x81 turns the count
    // of 1 into -1. The size of the tree plus 19 reaches back over the eight zeros and 11 of the
    // plugin's 18 bytes.
    const struct { const char* what; juce::MemoryBlock state; } cases[] = {
        { "a size larger than the state", stateWith (tree, 0xffffffffffff0000ull) },
        { "a size covering the zeros in front", stateWith (tree, tree.getSize() + 18 + 1) },
        { "a size of 2^63", stateWith (tree, 0x8000000000000000ull) },
        { "only the size and identifier", [] { juce::MemoryOutputStream out; out.writeInt64 (0); out << "JUCEPrivateData"; return out.getMemoryBlock(); }() },
        { "a million properties", damagedTree ([&] (auto& t) { t.removeSection (propertyCountAt, 2); t.insert ("\x03\x40\x42\x0f", 4, propertyCountAt); }) },
        { "a negative property count", damagedTree ([&] (auto& t) { t[propertyCountAt] = (char) 0x81; }) },
        { "a count of more than four bytes", damagedTree ([&] (auto& t) { t[propertyCountAt] = 5; }) },
        { "a billion children", damagedTree ([&] (auto& t) { t.removeSection (childCountAt, 1); t.append ("\x04\x00\xca\x9a\x3b", 5); }) },
        { "a text without its NUL", stateWith (juce::MemoryBlock ("JUCEPrivateData", 15)) },
        { "a type that is not UTF-8", damagedTree ([] (auto& t) { t[0] = (char) 0xc0; }) },
        { "an empty property name", damagedTree ([&] (auto& t) { t[propertyCountAt + 2] = 0; }) },
        { "a string value longer than the bytes", stateWith (bytes ({ 'T', 0, 1, 1, 'p', 0, 1, 0x80, 5, 'a', 'b', 0 })) },
        { "binary longer than the bytes", stateWith (bytes ({ 'T', 0, 1, 1, 'p', 0, 2, 0xff, 0xff, 8, 'a', 0 })) },
        { "an array of a billion", stateWith (bytes ({ 'T', 0, 1, 1, 'p', 0, 1, 2, 7, 4, 0, 0xca, 0x9a, 0x3b, 0 })) },
        { "arrays nested forty deep", [&] {
              // The explicit length of 6 keeps the NULs inside the literal: type "T", one
              // property, name "p". The forty array headers need no closing bytes, because the one
              // element of each array is the next array.
              juce::MemoryOutputStream out;
              out.write ("T\0\1\1p\0", 6);
              out << deepArrays;
              out.writeByte (0); // the innermost element: nothing
              out.writeByte (0); // no children
              return stateWith (out.getMemoryBlock()); }() },
        { "a property cut short", [&] { auto t = tree; t.setSize (propertyCountAt + 4); return stateWith (t); }() },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (checked (c.state).failed()) << c.what;
}

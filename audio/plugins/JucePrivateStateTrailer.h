#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    Checks the trailer that plugins made with JUCE put at the end of their VST3
    component state.

    Such a plugin saves its own state, then eight zero bytes, a ValueTree of JUCE's
    private data (the bypass switch) in JUCE's binary form, the tree's size as a
    64-bit number and the text "JUCEPrivateData". On loading, JUCE's plugin side
    finds the text, believes the size (a larger one runs it off the front of the
    state) and reads the tree believing its counts (a count of millions makes it
    loop, allocate or recurse that many times). Whatever plugin it is, a damaged
    trailer in a project file could take the host down with it.

    So a component state that ends with the text passes only when the size leaves
    room for the zeros in front of it, and the tree is one JUCE's reader walks
    within its bytes: every text ends with a NUL inside them and is strict UTF-8,
    every count is no more than the bytes left, every length stays inside them and
    trees and arrays nest no deeper than JUCE ever writes them. A state without the
    text is none of this check's business.
*/
class JucePrivateStateTrailer
{
public:
    static juce::Result check (const void* componentState, size_t size);
};

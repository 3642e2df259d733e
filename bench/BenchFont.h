#pragma once

#include <juce_core/juce_core.h>

namespace bench
{
    /** The interface font the drawing benchmarks measure with: Debian's DejaVu Sans Bold
        (fonts-dejavu-core), read once; empty when the package is missing. */
    inline const juce::MemoryBlock& fontFile()
    {
        static const juce::MemoryBlock bytes = []
        {
            juce::MemoryBlock block;
            juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf").loadFileAsData (block);
            return block;
        }();

        return bytes;
    }
}

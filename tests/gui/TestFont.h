#pragma once

#include <juce_core/juce_core.h>

namespace testfont
{
    /** DejaVu Sans Bold (fonts-dejavu-core), read once and kept for the whole run: the
        glyph cache and FreeType keep pointers to the bytes they were given. Empty when
        the package is missing. */
    inline const juce::MemoryBlock& dejaVuSansBold()
    {
        static const juce::MemoryBlock bytes = []
        {
            juce::MemoryBlock block;
            juce::File ("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf").loadFileAsData (block);
            return block;
        }();

        return bytes;
    }

    inline const juce::uint8* bytes()   { return static_cast<const juce::uint8*> (dejaVuSansBold().getData()); }
    inline int byteCount()              { return (int) dejaVuSansBold().getSize(); }
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace buildresources
{
    /** Writes the picture as a PNG file, replaced whole, so that an interrupted build
        leaves no half-written picture. */
    inline bool writePng (const juce::Image& image, const juce::File& file)
    {
        juce::MemoryOutputStream png;

        if (! juce::PNGImageFormat().writeImageToStream (image, png))
            return false;

        juce::TemporaryFile replacement (file);

        {
            juce::FileOutputStream out (replacement.getFile());

            if (! out.openedOk() || ! out.write (png.getData(), png.getDataSize()))
                return false;
        }

        return replacement.overwriteTargetFileWithTemporary();
    }
}

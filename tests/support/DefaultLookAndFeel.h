#pragma once

#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/OxRenderer/Source/OxRenderer/WexFontCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
    /** Installs the default look-and-feel (null for the framework's own). Typefaces are
        cached by name: a change of look-and-feel must not find the previous one's. */
    inline void installDefaultLookAndFeel (juce::LookAndFeel* newDefault)
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel (newDefault);
        juce::Typeface::clearTypefaceCache();
    }

    /** Forgets the registered interface fonts and the glyphs made from them, after the
        look-and-feel that used them has gone: typefaces point into registered fonts, the
        glyph cache into their bytes. */
    inline void forgetInterfaceFonts()
    {
        WexFontCache::deleteInstance();
        OxRendererFontManager::deleteInstance();
    }
}

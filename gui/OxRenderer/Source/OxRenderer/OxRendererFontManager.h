#pragma once

#include <juce_events/juce_events.h>

/**
    The font files the interface draws its text with, held in memory by name. The
    application registers them at start-up; the platform's own fonts are never used.
    The first font registered is the fallback for every name that is not found.

    Fonts are never removed or replaced while the manager lives, so pointers to them
    and to their bytes stay valid (the glyph cache keeps such pointers).

    Made on first use, deleted at shutdown. Message thread only.
*/
class OxRendererFontManager : public juce::DeletedAtShutdown
{
public:
    /** A registered font file: its name and a private copy of its bytes. */
    struct OxFont
    {
        OxFont (const juce::String& fontName, const void* bytes, int numBytes);

        const juce::String name;
        juce::HeapBlock<juce::uint8> data;
        const int size;

        JUCE_DECLARE_NON_COPYABLE (OxFont)
    };

    OxRendererFontManager() = default;
    ~OxRendererFontManager() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (OxRendererFontManager)

    /** Registers the file's bytes under the name. Nothing is registered when the file
        cannot be opened or read whole, is empty, or is larger than 2 GB. */
    void loadFont (const juce::String& name, const juce::File& file);

    /** Reads numBytes from the stream (which stays the caller's) and registers them
        when exactly that many came. A count <= 0 registers nothing. */
    void loadFont (const juce::String& name, juce::InputStream* stream, int numBytes);

    /** Takes the stream and registers its whole length. A null stream, or one whose
        length is unknown, zero or larger than 2 GB, registers nothing. */
    void loadFont (const juce::String& name, juce::InputStream* stream);

    /** Registers a copy of the bytes (nothing for a block larger than 2 GB). */
    void loadFont (const juce::String& name, const juce::MemoryBlock& bytes);

    /** The first font registered under exactly this name (letter case counts). When
        none is, the first font registered if fallbackToFirst is set, else null; null
        too when nothing is registered at all. */
    OxFont* findFont (const juce::String& name, bool fallbackToFirst) const;

    int getNumFonts() const noexcept    { return fonts.size(); }

private:
    void registerBytes (const juce::String& name, const void* bytes, size_t numBytes);

    juce::OwnedArray<OxFont> fonts;

    JUCE_DECLARE_NON_COPYABLE (OxRendererFontManager)
};

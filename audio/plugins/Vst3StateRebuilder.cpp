#include "audio/plugins/Vst3StateRebuilder.h"

#include "audio/plugins/JucePrivateStateTrailer.h"

#include "misc/LenientXmlReader.h"
#include "misc/Utf8.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace
{
    // As JUCE's AudioProcessor::copyXmlToBinary writes it.
    constexpr juce::uint32 xmlMagic = 0x21324356;
    constexpr size_t headerSize = 8;

    const char* const documentElementName = "VST3PluginState";
    const char* const partNames[] = { "IComponent", "IEditController" };

    juce::Result fail (const juce::String& reason)    { return juce::Result::fail (reason); }

    /** The value JUCE's base64 decoder gives a character, or -1 for one it steps
        over: it decodes every character from '+' to 'z', those outside its alphabet
        as 0. */
    int base64Value (juce::juce_wchar c) noexcept
    {
        static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

        if (c < '+' || c > 'z')
            return -1;

        const auto* found = std::strchr (alphabet, (int) c);
        return found != nullptr ? (int) (found - alphabet) : 0;
    }

    /** Decodes JUCE's base64 form the way MemoryBlock::fromBase64Encoding does, but
        only when the byte count is decimal digits (whitespace around them aside) and
        the characters after the dot cover it: JUCE would size the block by the count
        alone. */
    std::optional<juce::MemoryBlock> decodeJuceBase64 (const juce::String& text)
    {
        const auto dot = text.indexOfChar ('.');
        const auto count = text.substring (0, juce::jmax (0, dot)).trim();

        if (dot < 0 || count.isEmpty() || ! count.containsOnly ("0123456789"))
            return {};

        const auto characters = text.substring (dot + 1);
        size_t numValues = 0;

        for (auto p = characters.getCharPointer(); ! p.isEmpty(); ++p)
            if (base64Value (*p) >= 0)
                ++numValues;

        const auto coveredBytes = (juce::uint64) numValues * 6 / 8;
        const auto countText = count.trimCharactersAtStart ("0");

        if (countText.length() > 18 || (juce::uint64) countText.getLargeIntValue() > coveredBytes)
            return {};

        juce::MemoryBlock decoded ((size_t) countText.getLargeIntValue(), true);
        size_t bit = 0;

        for (auto p = characters.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto value = base64Value (*p);

            if (value >= 0)
            {
                decoded.setBitRange (bit, 6, value);
                bit += 6;
            }
        }

        return decoded;
    }

    /** The XML text inside JUCE's binary wrapping: as JUCE reads it, the declared
        length of bytes, ending early at a NUL. */
    std::optional<std::string_view> findText (const void* data, size_t size)
    {
        if (size <= headerSize || juce::ByteOrder::littleEndianInt (data) != xmlMagic)
            return {};

        const auto length = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (length == 0 || length > size - headerSize)
            return {};

        std::string_view text (static_cast<const char*> (data) + headerSize, length);
        return text.substr (0, text.find ('\0'));
    }
}

juce::Result Vst3StateRebuilder::rebuild (const void* data, size_t size, juce::MemoryBlock& rebuilt)
{
    const auto text = findText (data, size);

    if (! text.has_value())
        return fail ("the VST3 state does not have JUCE's header, or its length is beyond its bytes");

    if (! isStrictUtf8 (text->data(), text->size()))
        return fail ("the VST3 state's text is not valid UTF-8");

    // The text is in memory already: the reader may build what is in proportion to it.
    LenientXmlLimits limits;
    limits.maxBytes = std::max (limits.maxBytes, text->size());
    const auto document = parseXmlLeniently (text->data(), text->size(), limits);

    if (document == nullptr)
        return fail ("the VST3 state's text is not well-formed XML");

    if (! document->hasTagName (documentElementName))
        return fail ("the VST3 state's document element is \"" + document->getTagName() + "\", not \"" + documentElementName + "\"");

    juce::XmlElement copy (documentElementName);

    for (auto* name : partNames)
    {
        // JUCE's loader takes the first element of each name and all the text inside it.
        if (const auto* part = document->getChildByName (name))
        {
            const auto decoded = decodeJuceBase64 (part->getAllSubText());

            if (! decoded.has_value())
                return fail ("the VST3 state's \"" + juce::String (name) + "\" data is damaged");

            // A plugin made with JUCE believes the trailer of its component state.
            if (name == partNames[0])
            {
                const auto trailer = JucePrivateStateTrailer::check (decoded->getData(), decoded->getSize());

                if (trailer.failed())
                    return fail ("the VST3 state's \"" + juce::String (name) + "\" data is damaged: " + trailer.getErrorMessage());
            }

            copy.createNewChildElement (name)->addTextElement (decoded->toBase64Encoding());
        }
    }

    rebuilt.reset();
    juce::AudioProcessor::copyXmlToBinary (copy, rebuilt);
    return juce::Result::ok();
}

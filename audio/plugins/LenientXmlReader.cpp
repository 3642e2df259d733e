#include "audio/plugins/LenientXmlReader.h"

#include <cstring>
#include <optional>

namespace
{
    using CharPointer = juce::String::CharPointerType;

    bool startsWith (CharPointer p, const char* prefix) noexcept
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (prefix),
                                                      (int) std::strlen (prefix)) == 0;
    }

    /** Moves p past the next occurrence of the terminator; false when there is none. */
    bool skipPast (CharPointer& p, const char* terminator) noexcept
    {
        const auto index = p.indexOf (juce::CharPointer_ASCII (terminator));

        if (index < 0)
            return false;

        p += index + (int) std::strlen (terminator);
        return true;
    }

    /** Moves p past a DOCTYPE declaration, internal subset included; the angle
        brackets of the declarations inside it are counted to find its end. */
    bool skipDoctype (CharPointer& p) noexcept
    {
        ++p;

        for (int depth = 1; depth > 0;)
        {
            const auto c = p.getAndAdvance();

            if (c == 0)
                return false;

            if (c == '<')
                ++depth;
            else if (c == '>')
                --depth;
        }

        return true;
    }

    /** Finds where the document element starts; null when the text holds none or
        its prolog does not end. */
    std::optional<CharPointer> findDocumentElement (const juce::String& text) noexcept
    {
        auto p = text.getCharPointer();

        if (*p == 0xfeff)
            ++p;

        p.incrementToEndOfWhitespace();

        // "<?xml-stylesheet" and its kind are processing instructions, not the declaration.
        const bool hasDeclaration = startsWith (p, "<?xml") && juce::CharacterFunctions::isWhitespace (p[5]);

        if (hasDeclaration && ! skipPast (p, "?>"))
            return {};

        for (;;)
        {
            p.incrementToEndOfWhitespace();

            if (p.isEmpty())
                return {};

            if (startsWith (p, "<!--"))
            {
                if (! skipPast (p, "-->"))
                    return {};
            }
            else if (startsWith (p, "<?"))
            {
                if (! skipPast (p, "?>"))
                    return {};
            }
            else if (startsWith (p, "<!DOCTYPE"))
            {
                if (! skipDoctype (p))
                    return {};
            }
            else if (*p == '<')
            {
                return p;
            }
            else if (hasDeclaration)
            {
                const auto nextTag = p.indexOf ((juce::juce_wchar) '<');

                if (nextTag < 0)
                    return {};

                p += nextTag;
            }
            else
            {
                return {};
            }
        }
    }
}

std::unique_ptr<juce::XmlElement> parseXmlLeniently (const juce::String& text)
{
    const auto start = findDocumentElement (text);

    if (! start.has_value())
        return {};

    return juce::XmlDocument (juce::String (*start)).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseXmlLeniently (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    return parseXmlLeniently (file.loadFileAsString());
}

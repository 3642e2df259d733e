#include "misc/LenientXmlReader.h"

#include "misc/Utf8.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
    constexpr auto npos = std::string_view::npos;

    bool isSpace (char c) noexcept
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    }

    bool startsWithAt (std::string_view text, size_t pos, std::string_view prefix) noexcept
    {
        return text.compare (pos, prefix.size(), prefix) == 0;
    }

    /** Where the text after the terminator begins, searching from `from`; npos when
        there is no terminator. */
    size_t pastNext (std::string_view text, size_t from, std::string_view terminator) noexcept
    {
        const auto found = text.find (terminator, from);
        return found == npos ? npos : found + terminator.size();
    }

    /** Where a DOCTYPE declaration ends, internal subset included: the angle brackets
        of the declarations inside it are counted to find its end. */
    size_t pastDoctype (std::string_view text, size_t pos) noexcept
    {
        for (int depth = 1; ++pos < text.size();)
        {
            if (text[pos] == '<')
                ++depth;
            else if (text[pos] == '>' && --depth == 0)
                return pos + 1;
        }

        return npos;
    }

    /** Where the document element starts; nothing when the text holds none or its
        prolog does not end. */
    std::optional<size_t> findDocumentElement (std::string_view text) noexcept
    {
        size_t pos = startsWithAt (text, 0, "\xef\xbb\xbf") ? 3 : 0;

        const auto skipSpace = [&]
        {
            while (pos < text.size() && isSpace (text[pos]))
                ++pos;
        };

        skipSpace();

        // "<?xml-stylesheet" and its kind are processing instructions, not the declaration.
        const bool hasDeclaration = startsWithAt (text, pos, "<?xml") && pos + 5 < text.size() && isSpace (text[pos + 5]);

        if (hasDeclaration && (pos = pastNext (text, pos + 5, "?>")) == npos)
            return {};

        for (;;)
        {
            skipSpace();

            if (pos >= text.size())
                return {};

            if (startsWithAt (text, pos, "<!--"))
                pos = pastNext (text, pos + 4, "-->");
            else if (startsWithAt (text, pos, "<?"))
                pos = pastNext (text, pos + 2, "?>");
            else if (startsWithAt (text, pos, "<!DOCTYPE"))
                pos = pastDoctype (text, pos);
            else if (text[pos] == '<')
                return pos;
            else if (hasDeclaration)
                pos = text.find ('<', pos);
            else
                return {};

            if (pos == npos)
                return {};
        }
    }

    //==============================================================================
    /** XML forbids references to most control characters, yet JUCE writes them for such
        characters in a text (a plugin's name or path may hold one) and reads them back.
        Expat refuses them, so each one is handed to it as a stand-in, one of the
        noncharacters U+FDD0..U+FDEF that Unicode keeps for a program's internal use,
        and turned back in the texts of the tree. */
    class ControlCharacterReferences
    {
    public:
        /** Replaces the document's references to forbidden control characters. False
            when it has to and the document holds a stand-in of its own, which would
            come back as something else. */
        bool prepare (std::string_view document)
        {
            bool holdsStandIn = containsStandIn (document);
            size_t copied = 0;

            for (auto pos = nextMarkupOrReference (document, 0); pos != npos; pos = nextMarkupOrReference (document, pos))
            {
                if (document[pos] == '<')
                {
                    // Comments, CDATA sections and processing instructions are left as they are.
                    pos = pastMarkupStart (document, pos);

                    if (pos == npos)
                        break;

                    continue;
                }

                if (const auto reference = readCharacterReference (document, pos))
                {
                    if (isStandIn (reference->value))
                    {
                        holdsStandIn = true;
                    }
                    else if (isForbiddenControl (reference->value))
                    {
                        rewritten.append (document, copied, pos - copied);
                        appendStandIn (rewritten, reference->value);
                        copied = pos + reference->length;
                        active = true;
                    }

                    pos += reference->length;
                    continue;
                }

                ++pos;
            }

            if (! active)
            {
                text = document;
                return true;
            }

            rewritten.append (document, copied);
            text = rewritten;
            return ! holdsStandIn;
        }

        /** What expat is to read. */
        std::string_view getText() const noexcept      { return text; }

        /** Turns the stand-ins in a text of the document back into what they stand for. */
        void restore (std::string& utf8) const
        {
            if (! active || ! containsStandIn (utf8))
                return;

            std::string restored;
            restored.reserve (utf8.size());

            for (size_t i = 0; i < utf8.size(); ++i)
            {
                if (isStandInAt (utf8, i))
                {
                    // A reference to NUL adds nothing, as in JUCE's own reader.
                    if (const auto code = (char) ((unsigned char) utf8[i + 2] - standInLastByte); code != 0)
                        restored += code;

                    i += 2;
                }
                else
                {
                    restored += utf8[i];
                }
            }

            utf8 = std::move (restored);
        }

    private:
        struct Reference
        {
            uint32_t value;
            size_t length;
        };

        // U+FDD0 + c, in UTF-8: EF B7 (90 + c).
        static constexpr uint32_t firstStandIn = 0xfdd0;
        static constexpr unsigned char standInLastByte = 0x90;

        static bool isForbiddenControl (uint32_t c) noexcept    { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }
        static bool isStandIn (uint32_t c) noexcept             { return c >= firstStandIn && c < firstStandIn + 0x20; }

        static void appendStandIn (std::string& out, uint32_t control)
        {
            out += '\xef';
            out += '\xb7';
            out += (char) (standInLastByte + control);
        }

        static bool isStandInAt (std::string_view text, size_t i) noexcept
        {
            return i + 2 < text.size() && (unsigned char) text[i] == 0xef && (unsigned char) text[i + 1] == 0xb7
                    && (unsigned char) text[i + 2] >= standInLastByte && (unsigned char) text[i + 2] < standInLastByte + 0x20;
        }

        static bool containsStandIn (std::string_view text) noexcept
        {
            for (auto i = text.find ('\xef'); i != npos; i = text.find ('\xef', i + 1))
                if (isStandInAt (text, i))
                    return true;

            return false;
        }

        static size_t nextMarkupOrReference (std::string_view text, size_t pos) noexcept
        {
            for (; pos < text.size(); ++pos)
                if (text[pos] == '<' || text[pos] == '&')
                    return pos;

            return npos;
        }

        static size_t pastMarkupStart (std::string_view text, size_t pos) noexcept
        {
            if (startsWithAt (text, pos, "<!--"))
                return pastNext (text, pos + 4, "-->");

            if (startsWithAt (text, pos, "<![CDATA["))
                return pastNext (text, pos + 9, "]]>");

            if (startsWithAt (text, pos, "<?"))
                return pastNext (text, pos + 2, "?>");

            return pos + 1;
        }

        /** A well-formed "&#...;" at pos, its value capped past the last code point. */
        static std::optional<Reference> readCharacterReference (std::string_view text, size_t pos) noexcept
        {
            if (! startsWithAt (text, pos, "&#"))
                return {};

            auto i = pos + 2;
            const bool hex = i < text.size() && text[i] == 'x';
            const uint32_t base = hex ? 16 : 10;
            uint32_t value = 0;

            if (hex)
                ++i;

            const auto firstDigit = i;

            for (; i < text.size() && text[i] != ';'; ++i)
            {
                const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[i])
                                       : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);

                if (digit < 0)
                    return {};

                value = std::min<uint32_t> (value * base + (uint32_t) digit, 0x110000);
            }

            if (i == firstDigit || i >= text.size())
                return {};

            return Reference { value, i + 1 - pos };
        }

        std::string_view text;
        std::string rewritten;
        bool active = false;
    };

    //==============================================================================
    /** Builds the tree from expat's callbacks, as juce::XmlDocument would have built it. */
    class TreeBuilder
    {
    public:
        TreeBuilder (XML_Parser expat, const ControlCharacterReferences& controls, const LenientXmlLimits& documentLimits)
            : parser (expat), references (controls), limits (documentLimits)
        {
            XML_SetUserData (parser, this);
            XML_SetElementHandler (parser, onStartElement, onEndElement);
            XML_SetCharacterDataHandler (parser, onCharacters);
            XML_SetCdataSectionHandler (parser, onStartCdata, onEndCdata);
            XML_SetProcessingInstructionHandler (parser, onProcessingInstruction);
        }

        /** The document element, once it was read to its end without a fault. */
        std::unique_ptr<juce::XmlElement> takeDocumentElement()
        {
            return complete && ! refused ? std::move (root) : nullptr;
        }

    private:
        static TreeBuilder& self (void* userData)  { return *static_cast<TreeBuilder*> (userData); }

        static void XMLCALL onStartElement (void* b, const XML_Char* name, const XML_Char** attributes)  { self (b).startElement (name, attributes); }
        static void XMLCALL onEndElement (void* b, const XML_Char*)                                      { self (b).endElement(); }
        static void XMLCALL onCharacters (void* b, const XML_Char* s, int length)                        { self (b).characters (s, length); }
        static void XMLCALL onStartCdata (void* b)                                                       { self (b).startCdata(); }
        static void XMLCALL onEndCdata (void* b)                                                         { self (b).endCdata(); }
        static void XMLCALL onProcessingInstruction (void* b, const XML_Char*, const XML_Char*)          { self (b).endTextRun(); }

        bool isStopped() const noexcept     { return complete || refused; }

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        bool takeNode() noexcept
        {
            return ++numNodes <= limits.maxNodes;
        }

        void startElement (const char* name, const char** attributes)
        {
            if (isStopped())
                return;

            endTextRun();

            const auto* tagName = identifierFor (name);

            if (tagName == nullptr || (int) open.size() >= limits.maxDepth || ! takeNode())
                return refuse();

            auto element = std::make_unique<juce::XmlElement> (*tagName);

            for (auto** attribute = attributes; *attribute != nullptr; attribute += 2)
            {
                const auto* attributeName = identifierFor (attribute[0]);

                if (attributeName == nullptr || ! takeNode())
                    return refuse();

                element->setAttribute (*attributeName, textOf (attribute[1], std::strlen (attribute[1])));
            }

            auto* added = element.get();

            if (open.empty())
                root = std::move (element);
            else
                open.back().children.push_back (std::move (element));

            open.push_back ({ added, {} });
        }

        void endElement()
        {
            if (isStopped())
                return;

            endTextRun();

            auto& closing = open.back();

            for (auto child = closing.children.rbegin(); child != closing.children.rend(); ++child)
                closing.element->prependChildElement (child->release());

            open.pop_back();

            // What follows the document element is not read, as JUCE's reader never did.
            if (open.empty())
            {
                complete = true;
                XML_StopParser (parser, XML_FALSE);
            }
        }

        void characters (const char* s, int length)
        {
            if (! isStopped())
                (inCdata ? cdata : textRun).append (s, (size_t) length);
        }

        void startCdata()
        {
            endTextRun();
            inCdata = true;
        }

        void endCdata()
        {
            inCdata = false;

            if (! isStopped())
                addTextElement (cdata, true);

            cdata.clear();
        }

        void endTextRun()
        {
            if (! textRun.empty() && ! isStopped())
                addTextElement (textRun, false);

            textRun.clear();
        }

        void addTextElement (const std::string& utf8, bool evenIfWhitespace)
        {
            auto text = textOf (utf8.data(), utf8.size());

            if (open.empty() || ! (evenIfWhitespace || text.containsNonWhitespaceChars()))
                return;

            if (! takeNode())
                return refuse();

            open.back().children.emplace_back (juce::XmlElement::createTextElement (text));
        }

        /** Expat hands over valid UTF-8 only. */
        juce::String textOf (const char* utf8, size_t size) const
        {
            std::string text (utf8, size);
            references.restore (text);
            return juce::String::fromUTF8 (text.data(), (int) text.size());
        }

        /** Each name is made a juce::Identifier once per document; null for a name JUCE
            does not take (expat follows an older rule) or one past the limit. */
        const juce::Identifier* identifierFor (const char* name)
        {
            const auto found = names.find (name);

            if (found != names.end())
                return &found->second;

            const auto text = juce::String::fromUTF8 (name, (int) std::strlen (name));

            if ((int) names.size() >= limits.maxNames || ! juce::XmlElement::isValidXmlName (text))
                return nullptr;

            return &names.emplace (name, juce::Identifier (text)).first->second;
        }

        XML_Parser parser;
        const ControlCharacterReferences& references;
        const LenientXmlLimits& limits;

        /** An element not yet ended, with the children read so far. They are added when
            it ends, last first: XmlElement appends a child by walking all the others. */
        struct OpenElement
        {
            juce::XmlElement* element;
            std::vector<std::unique_ptr<juce::XmlElement>> children;
        };

        std::unique_ptr<juce::XmlElement> root;
        std::vector<OpenElement> open;
        std::unordered_map<std::string, juce::Identifier> names;
        std::string textRun, cdata;
        bool inCdata = false;
        int numNodes = 0;
        bool complete = false, refused = false;
    };
}

//==============================================================================
std::unique_ptr<juce::XmlElement> parseXmlLeniently (const void* data, size_t size, const LenientXmlLimits& limits)
{
    if (data == nullptr || size == 0 || size > limits.maxBytes)
        return {};

    const std::string_view bytes (static_cast<const char*> (data), size);

    // Every byte is checked before any of them is taken for text; XML holds no NUL.
    if (bytes.find ('\0') != npos || ! isStrictUtf8 (bytes.data(), size))
        return {};

    const auto start = findDocumentElement (bytes);

    if (! start.has_value())
        return {};

    ControlCharacterReferences references;

    if (! references.prepare (bytes.substr (*start)))
        return {};

    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"), &XML_ParserFree);

    if (parser == nullptr)
        return {};

    TreeBuilder builder (parser.get(), references, limits);
    const auto document = references.getText();
    XML_Parse (parser.get(), document.data(), (int) document.size(), XML_TRUE);

    return builder.takeDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseXmlLeniently (const juce::String& text)
{
    // The bytes as they are: a String made from unchecked bytes may hold invalid
    // UTF-8, which the check above is there to catch.
    const auto* utf8 = text.toRawUTF8();
    return parseXmlLeniently (utf8, std::strlen (utf8));
}

std::unique_ptr<juce::XmlElement> parseXmlLeniently (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    juce::FileInputStream in (file);

    if (in.failedToOpen())
        return {};

    // One byte past the limit is enough to refuse a file that is too large.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) LenientXmlLimits().maxBytes + 1);

    if (in.getStatus().failed())
        return {};

    return parseXmlLeniently (bytes.getData(), bytes.getSize());
}

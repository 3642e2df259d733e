// Feeds arbitrary bytes to the scanner panel's reading of an answer from the scanner
// process (which runs untrusted plugins): PluginDescriptionEx::loadFromXmlDocumentText,
// the function the panel calls on each answer. The bytes reach it unchecked, as in a
// String made without a check, so that the reader's own check is exercised too. A
// description that loads must write back to a text that loads to the same description.

#include "audio/plugins/PluginDescriptionEx.h"

#include <cstddef>
#include <cstdint>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // With a start and an end, JUCE copies the bytes as they are.
    const auto* bytes = reinterpret_cast<const char*> (data);
    const juce::String answer (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + size));

    PluginDescriptionEx description;

    if (! description.loadFromXmlDocumentText (answer))
        return 0;

    PluginDescriptionEx again;
    check (again.loadFromXmlDocumentText (description.toXmlDocumentText()));
    check (again.createXml()->isEquivalentTo (description.createXml().get(), false));
    return 0;
}

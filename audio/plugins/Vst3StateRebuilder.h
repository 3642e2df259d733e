#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/**
    Checks a VST3 plugin state and makes the copy JUCE's VST3 host is given in its place.

    JUCE's VST3 host saves a plugin's state as XML in JUCE's binary wrapping
    (AudioProcessor::copyXmlToBinary): a magic number, the text's length and the
    text, ending with a NUL. The document element is "VST3PluginState"; it holds an
    "IComponent" and an "IEditController" element, each the state the plugin's part
    of that name wrote, in JUCE's own base64 form ("<byte count>.<characters>").

    JUCE's loader trusts all of it: it turns the text into a String without checking
    the UTF-8, parses it with JUCE's XML parser (which loops for ever on some
    documents) and sizes a block by the byte count it finds before any character is
    decoded. So the state passes only when
      - the magic number is there and the length is not 0 and not beyond the bytes;
      - the text is strict UTF-8 and well-formed XML (read by our own reader);
      - the document element is "VST3PluginState";
      - each part's data has a decimal byte count that its characters cover;
      - the component's data, when it ends with the trailer of a plugin made with
        JUCE, has a trailer that plugin can read (see JucePrivateStateTrailer).

    The copy holds only what JUCE's loader reads (the two parts, each as plain base64
    JUCE wrote itself), so nothing of the original text ever reaches JUCE's parser.
*/
class Vst3StateRebuilder
{
public:
    /** Ok with the copy for JUCE in rebuilt; otherwise what is wrong with the state. */
    static juce::Result rebuild (const void* data, size_t size, juce::MemoryBlock& rebuilt);
};

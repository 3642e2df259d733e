#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/**
    A plugin's description as listed, scanned, saved and instantiated: JUCE's
    description plus the plugin's latency in samples, with the system's own XML
    form. Every part of hosting and scanning uses this type and its XML, so the
    latency travels with the description wherever it goes.

    The "PLUGIN" element's attributes, in this order: "name", "descriptiveName" (only
    when it differs from the name), "format", "category", "manufacturer", "version",
    "file", "uid" (hexadecimal), "isInstrument" (1/0), "fileTime" (milliseconds,
    hexadecimal), "numInputs" (a channel count, or a scan mark: -1 failed to load,
    -2 crashed or killed, -3 not verified), "numOutputs", "latency".
*/
struct PluginDescriptionEx : public juce::PluginDescription
{
    /** What a scan result that is no plugin type carries in numInputChannels. */
    enum ScanMark
    {
        failedToLoad = -1,  // the scanner could not load the file as a plugin
        crashed = -2,       // the scanner died or was killed while probing the file
        notVerified = -3    // listed without being loaded at all
    };

    PluginDescriptionEx() = default;
    explicit PluginDescriptionEx (const juce::PluginDescription& description, int latencySamples = 0);

    /** The "PLUGIN" element. */
    std::unique_ptr<juce::XmlElement> createXml() const;

    /** Reads a "PLUGIN" element; false (description unchanged) for any other element.
        A missing "latency" reads as 0. */
    bool loadFromXml (const juce::XmlElement& element);

    /** The XML document text a saved project keeps: the "PLUGIN" element with the XML
        header, encoding "UTF-8", no DTD, lines wrapped at 60. */
    juce::String toXmlDocumentText() const;

    /** Parses such a text; false unless it holds a "PLUGIN" element. */
    bool loadFromXmlDocumentText (const juce::String& text);

    /** Whether both name the same plugin type: the same "file" and "uid". Lists keep
        one entry per type, so a newer description of it replaces the older one. */
    bool isSameTypeAs (const PluginDescriptionEx& other) const noexcept;

    /** Whether this is a scan result that carries a mark instead of a channel count. */
    bool hasScanMark() const noexcept           { return numInputChannels < 0; }

    /** Whether the scan found the plugin unfit to load: it failed to load in the scanner
        or took the scanner down. The host must never load such a file itself. */
    bool isMarkedUnloadable() const noexcept    { return numInputChannels == failedToLoad || numInputChannels == crashed; }

    int latency = 0;
};

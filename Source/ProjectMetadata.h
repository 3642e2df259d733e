#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    The transport settings a project keeps beside its graph: tempo, swing amount and
    metronome volume. They ride in the root graph's metadata text as a small XML
    document ("metadata" element, with a bare "metadata" line after the declaration).
*/
struct ProjectMetadata
{
    double bpm = 0.0;
    double shuffle = 0.0;
    double metronomeVolume = 0.0;

    /** The document as the graph stores it: declaration, the bare "metadata" line, then
        the element with "bpm", "shuffle" and "metronomeVolume" in this order; CR LF. */
    juce::String toDocumentText() const;

    /** The values of a stored document; an attribute that is missing reads as 0. Nothing
        when the text holds no XML element. The text comes from a file: values are taken
        as they are and checked by whoever applies them. */
    static std::optional<ProjectMetadata> fromDocumentText (const juce::String& text);
};

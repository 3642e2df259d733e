#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/**
    The base for plugin editors the system makes itself, with the operations its
    editors have beyond JUCE's.

    JUCE is used as installed, so its own editor class cannot gain them: editors that
    JUCE makes for hosted plugins are plain juce::AudioProcessorEditors, and only
    editors of the system's own making derive from this. (The window's request that
    an editor keep the keyboard focus is a component property instead, so that it
    reaches JUCE's editors too.)
*/
class AudioProcessorEditorEx : public juce::AudioProcessorEditor
{
public:
    using juce::AudioProcessorEditor::AudioProcessorEditor;
    ~AudioProcessorEditorEx() override;

    /** Tells the editor the native window it was put on. Declared after every virtual
        operation of the component and the editor, so it comes last in the table. The
        default does nothing; nothing calls it yet. */
    virtual void wasAddedToPeer (juce::ComponentPeer* peer);

private:
    JUCE_DECLARE_NON_COPYABLE (AudioProcessorEditorEx)
};

/*
 * Gives the plugin-editor base its out-of-line destructor and an empty hook.
 */
#include "audio/plugins/AudioProcessorEditorEx.h"

AudioProcessorEditorEx::~AudioProcessorEditorEx() = default;

void AudioProcessorEditorEx::wasAddedToPeer (juce::ComponentPeer*)
{
}

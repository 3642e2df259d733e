#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Plays notes from the computer keyboard, as a small two-octave piano: the bottom
    letter row (Z X C ...) gives the white keys from note 48 with the black keys on the
    row above it, the top letter row (Q W E ...) the white keys from note 60 with the
    black keys on the number row.

    Keys are numbered by their PC scan codes (set 1), so the piano stays in place
    whatever the keyboard's layout prints on the caps. Notes go to the listener on
    MIDI channel 1 at full velocity, with no keyboard state.
*/
class ComputerKeyboardToMidiTranslator
{
public:
    /** The listener is not owned and must outlive the translator. */
    explicit ComputerKeyboardToMidiTranslator (juce::MidiKeyboardStateListener* listener);

    /** True when the key was used: it played a note, or it is a key of the piano that
        sounds nothing (a gap between black keys). False for every other key, which
        then goes on to whatever else handles keys. */
    bool handleVirtualKey (int keyNumber, bool isDown);

    /** What a key means in the table. */
    static constexpr int consumed = -1;
    static constexpr int notHandled = -2;

    static constexpr int firstKeyNumber = 2;
    static constexpr int lastKeyNumber = 53;

    /** The note of the key, consumed or notHandled; notHandled outside the table. */
    static int noteForKey (int keyNumber) noexcept;

private:
    juce::MidiKeyboardStateListener* const listener;

    JUCE_DECLARE_NON_COPYABLE (ComputerKeyboardToMidiTranslator)
};

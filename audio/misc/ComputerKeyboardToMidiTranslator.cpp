#include "audio/misc/ComputerKeyboardToMidiTranslator.h"

#include <iterator>

namespace
{
    constexpr int c = ComputerKeyboardToMidiTranslator::consumed;
    constexpr int n = ComputerKeyboardToMidiTranslator::notHandled;

    // Key numbers 2 .. 53, one row of the keyboard per line (US caps in the comments).
    constexpr int scanCodes2to53[] =
    {
        c, 61, 63, c, 66, 68, 70, c, 73, 75, c, 78,     // 1 2 3 4 5 6 7 8 9 0 - =
        n, n,                                           // Backspace, Tab
        60, 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 79, // Q W E R T Y U I O P [ ]
        n, n, n,                                        // Return, Control, A
        49, 51, c, 54, 56, 58, c, 61, 63, c,           // S D F G H J K L ; '
        n, n, n,                                        // `, left Shift, backslash
        48, 50, 52, 53, 55, 57, 59, 60, 62, 64,        // Z X C V B N M , . /
    };

    static_assert (std::size (scanCodes2to53) == ComputerKeyboardToMidiTranslator::lastKeyNumber
                                                     - ComputerKeyboardToMidiTranslator::firstKeyNumber + 1);
}

ComputerKeyboardToMidiTranslator::ComputerKeyboardToMidiTranslator (juce::MidiKeyboardStateListener* l)
    : listener (l)
{
}

int ComputerKeyboardToMidiTranslator::noteForKey (int keyNumber) noexcept
{
    if (keyNumber < firstKeyNumber || keyNumber > lastKeyNumber)
        return notHandled;

    return scanCodes2to53[keyNumber - firstKeyNumber];
}

bool ComputerKeyboardToMidiTranslator::handleVirtualKey (int keyNumber, bool isDown)
{
    const auto note = noteForKey (keyNumber);

    if (note == notHandled)
        return false;

    if (note == consumed)
        return true;

    constexpr int channel = 1;

    if (listener != nullptr)
    {
        if (isDown)
            listener->handleNoteOn (nullptr, channel, note, 1.0f);
        else
            listener->handleNoteOff (nullptr, channel, note, 0.0f);
    }

    return true;
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    A save dialog warns about the name as typed, but the document is written under that
    name with its own extension, which may name another file. When it does and that file
    exists, the user is asked before it is overwritten: then runs with true for
    "Overwrite" and false for "Cancel" once answered. Otherwise then runs at once with true.
*/
inline void askBeforeOverwritingUnderAnotherName (const juce::File& chosen, const juce::File& file,
                                                  std::function<void (bool overwrite)> then)
{
    if (file == chosen || ! file.exists())
    {
        then (true);
        return;
    }

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("File already exists")
                                      .withMessage ("There's already a file called: " + file.getFullPathName()
                                                    + "\n\nAre you sure you want to overwrite it?")
                                      .withButton ("Overwrite")
                                      .withButton ("Cancel"),
                                  [then] (int result) { then (result == 1); });
}

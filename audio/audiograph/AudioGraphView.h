#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VOXE
{
    class Pin;
}

/**
    The canvas of the modular graph editor. This declaration carries only what the
    pin properties form needs of it; the view itself comes with the graph's drawing.
*/
class AudioGraphView : public juce::Component
{
public:
    class EditPinPropertiesComponent;

    /** Shows the "Node Properties" form for the pin, with the hardware row (and the
        rows of its kind) when withHardware is set, else the name only. True when the
        form was confirmed; its values are then in the pin. */
    bool editPinProperties (VOXE::Pin* pin, bool withHardware);

    /** Runs the component as the content of a modal dialog window; the modal result. */
    int showDialog (const juce::String& title, juce::Component* content);
};

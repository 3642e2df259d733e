/*
 * Builds the main window around the main component and links the title row's controls to it in
 * both directions. A user's change arrives in sliderValueChanged and goes to the main component; a
 * change made elsewhere is picked up by the timer and written into the control. Quitting takes
 * three steps: the close button opens a modal question, a yes stops the audio and restarts the
 * timer with a longer interval, and the next tick calls onQuit. The window owns the main component
 * as its content, so whatever points into that component is detached before the content is
 * deleted.
 */
#include "Source/MainAppWindow.h"

#include "Source/MainComponent.h"
#include "Source/Resources.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "gui/opengl/OpenGLPresentation.h"

void SliderEx::mouseDown (const juce::MouseEvent& e)
{
    // Switched on before the slider starts its drag. JUCE ends this mode by itself when the button
    // is released.
    e.source.enableUnboundedMouseMovement (true, false);
    juce::Slider::mouseDown (e);
}

//==============================================================================
QuitConfirmationBox::QuitConfirmationBox()
    : juce::AlertWindow ("Quit Rackmere", "Are you sure?", juce::MessageBoxIconType::WarningIcon)
{
    // The value of No, 0, is also what JUCE reports for a box dismissed without a button, so only
    // an explicit Yes quits.
    addButton ("Yes", yes, juce::KeyPress (juce::KeyPress::returnKey));
    addButton ("No", no, juce::KeyPress (juce::KeyPress::escapeKey));
}

//==============================================================================
TitleRowLayout TitleRowLayout::forWindow (int windowWidth, int top, int h)
{
    // Each item is placed from the one to its right. For a width of 870 and h of 30, the x
    // positions are 750 for the tempo, 705 for the meter, 665 and 608 for the metronome's knob and
    // label, and 568 and 511 for the swing's.
    TitleRowLayout l;
    l.tempoField = { windowWidth - 120, top, 50, h - 6 };
    l.cpuMeter = { windowWidth - 165, top, 40, h - 6 };
    l.metronomeKnob = { l.cpuMeter.getX() - h - 10, top - 3, h, h };
    // Each label overlaps its knob by 3 pixels.
    l.metronomeLabel = { l.metronomeKnob.getX() - 57, top, 60, h - 6 };
    l.swingKnob = { l.metronomeLabel.getX() - h - 10, top - 3, h, h };
    l.swingLabel = { l.swingKnob.getX() - 57, top, 60, h - 6 };
    return l;
}

//==============================================================================
MainAppWindow::MainAppWindow()
    : SlateDocumentWindow (juce::JUCEApplication::getInstance() != nullptr
                               ? juce::JUCEApplication::getInstance()->getApplicationName()
                               : juce::String ("Rackmere 32bit"),
                           juce::Colour (47, 50, 50), 30)
{
    onQuit = []
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    };

    // The base class is named on purpose: JUCE's ResizableWindow hides this method in debug builds
    // to warn against adding children beside the content component.
    juce::Component::addAndMakeVisible (cpuMeter);
    cpuMeter.setOpaque (true);

    setUpKnob (swingLabel, swingKnob, "SWING");
    setUpKnob (metronomeLabel, metronomeKnob, "METRONOME");

    juce::Component::addAndMakeVisible (tempoField);
    tempoField.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    tempoField.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffd0d0d0));
    tempoField.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff202020));
    tempoField.setRange (30.0, 300.0, 0.001);
    tempoField.addListener (this);
    tempoField.setOpaque (true);
    tempoField.setMouseCursor (oxGetCursor ((OxMouseCursors::MouseCursorIndex) 15));

    mainComponent = new MainComponent();
    // The window owns the component from here on; the plain pointer stays valid until
    // clearContentComponent in the destructor.
    setContentOwned (mainComponent, true);

    setLogoImage (loadImage ("logo.png"));

    setDropShadowEnabled (false);
    centreWithSize (870, 700);
    setResizable (true, false);

    // Presented through OpenGL (in software where that fails).
    setUseOpenGLBlitting (*this, true);

    setMenuBar (mainComponent);
    addKeyListener (mainComponent->getKeyMappings());
    grabKeyboardFocus();

    // No notification: it would only write the same tempo back, and arriving later it
    // would undo a tempo set in the meantime (a project opened at start-up).
    tempoField.setValue (mainComponent->getBPM(), juce::dontSendNotification);
    // Set to the same tempo, so the first timer tick sees no change to follow.
    lastFollowedBPM = mainComponent->getBPM();
    cpuMeter.setValue (mainComponent->getCpuLoadAddress());
    metronomeKnob.setValue (mainComponent->getMetronomeVolume(), juce::dontSendNotification);
    swingKnob.setValue (mainComponent->getShuffle(), juce::dontSendNotification);
    startTimer (100);
}

MainAppWindow::~MainAppWindow()
{
    // The callback uses the main component, so it must not fire during the teardown.
    stopTimer();

    // A box that has closed was deleted by JUCE, which leaves this safe pointer null.
    if (quitBox != nullptr)
        delete quitBox.getComponent();

    // The main component is the menu's model and must be let go before it is deleted.
    setMenuBar (nullptr);

    // The controls are members of this window, so they are taken out here, not deleted.
    for (juce::Component* c : { (juce::Component*) &swingKnob, (juce::Component*) &swingLabel,
                                (juce::Component*) &metronomeLabel, (juce::Component*) &tempoField,
                                (juce::Component*) &metronomeKnob, (juce::Component*) &cpuMeter })
        removeChildComponent (c);

    // The meter reads the main component's load until it goes with the content.
    cpuMeter.setValue (nullptr);

    // The key mappings belong to the main component, so this has to precede the deletion of the
    // content.
    removeKeyListener (mainComponent->getKeyMappings());
    clearContentComponent();
}

void MainAppWindow::setUpKnob (juce::Label& label, SliderEx& knob, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centredRight);
    label.setFont (juce::Font (10.0f, juce::Font::plain));
    label.setInterceptsMouseClicks (false, true);
    juce::Component::addAndMakeVisible (label);

    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setRange (0.0, 1.0, 0.0);
    knob.addListener (this);
    knob.setMouseCursor (oxGetCursor ((OxMouseCursors::MouseCursorIndex) 6));
    juce::Component::addAndMakeVisible (knob);
}

void MainAppWindow::loadPlugins (const juce::StringArray& paths)
{
    mainComponent->loadPlugins (paths);
}

void MainAppWindow::resized()
{
    SlateDocumentWindow::resized();

    const auto layout = TitleRowLayout::forWindow (getWidth(), getBorderThickness().getTop() + 3,
                                                   SlateDocumentWindow::defaultTitleBarHeight);
    tempoField.setBounds (layout.tempoField);
    cpuMeter.setBounds (layout.cpuMeter);
    metronomeKnob.setBounds (layout.metronomeKnob);
    metronomeLabel.setBounds (layout.metronomeLabel);
    swingKnob.setBounds (layout.swingKnob);
    swingLabel.setBounds (layout.swingLabel);
}

void MainAppWindow::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &tempoField)
        mainComponent->setBPM (slider->getValue());
    else if (slider == &metronomeKnob)
        mainComponent->setMetronomeVolume (slider->getValue());
    else if (slider == &swingKnob)
        mainComponent->setShuffle (slider->getValue());
}

void MainAppWindow::timerCallback()
{
    if (quitting)
    {
        // Stopped before the call, so that quitting is requested once even if the application
        // takes a while to end.
        stopTimer();
        if (onQuit)
            onQuit();
        return;
    }

    // A loaded project (or, later, an external clock) changes these behind the controls;
    // the notification writes the value back, as a user's change would. The tempo field
    // follows only a tempo that changed: its own edits reach the transport asynchronously,
    // and one still on its way must not be overwritten by the tempo it replaces.
    const auto bpm = mainComponent->getBPM();
    if (bpm != lastFollowedBPM)
    {
        lastFollowedBPM = bpm;
        if (tempoField.getValue() != bpm)
            tempoField.setValue (bpm, juce::sendNotificationSync);
    }

    // Compared first, so an unchanged value causes no notification ten times a second.
    if (metronomeKnob.getValue() != mainComponent->getMetronomeVolume())
        metronomeKnob.setValue (mainComponent->getMetronomeVolume(), juce::sendNotificationSync);

    if (swingKnob.getValue() != mainComponent->getShuffle())
        swingKnob.setValue (mainComponent->getShuffle(), juce::sendNotificationSync);
}

void MainAppWindow::closeButtonPressed()
{
    // A second press does nothing while the question is open or quitting is under way.
    if (quitting || quitBox != nullptr)
        return;

    auto* box = new QuitConfirmationBox();
    quitBox = box;

    // The answer arrives later, when the window may be gone. The last argument makes JUCE delete
    // the box once it closes.
    juce::Component::SafePointer<MainAppWindow> window (this);
    box->enterModalState (true, juce::ModalCallbackFunction::create ([window] (int result)
    {
        if (window != nullptr && result == QuitConfirmationBox::yes)
            window->quitConfirmed();
    }), true);
}

void MainAppWindow::quitConfirmed()
{
    mainComponent->prepareToClose();
    // The timer changes its role here: instead of following values every 100 ms it fires once
    // after quitDelayMs, and the flag tells timerCallback to quit.
    stopTimer();
    quitting = true;
    startTimer (quitDelayMs);
}

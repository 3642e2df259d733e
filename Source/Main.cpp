#include "Source/ModuleKinds.h"
#include "gui/opengl/OpenGLPresentation.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The application starts here. The shell around the graph (main window, main
// component, menus, devices) grows on top of the engine libraries; until then
// the program opens its main window empty.
class RackmereApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override       { return "Rackmere"; }
    const juce::String getApplicationVersion() override    { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override             { return true; }

    void initialise (const juce::String&) override
    {
        // Projects name their modules by class: every kind must be creatable by name
        // before the first project is read.
        registerModuleKinds();

        mainWindow = std::make_unique<MainWindow> (getApplicationName());
    }

    void shutdown() override
    {
        mainWindow = nullptr;
    }

private:
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name)
            : DocumentWindow (name, juce::Colours::darkgrey, DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (false);
            setResizable (true, true);
            centreWithSize (800, 600);
            setVisible (true);

            // The main window is presented through OpenGL (software where that fails).
            setUseOpenGLBlitting (*this, true);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }
    };

    std::unique_ptr<MainWindow> mainWindow;
};

START_JUCE_APPLICATION (RackmereApplication)

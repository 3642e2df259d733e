#pragma once

#include "audio/audiograph/VOXE/VOXE.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VOXE
{

/**
    A module with an editor, shown in a window of its own (JUCEModuleWindow), at most
    one per module. The module makes and destroys the editor; the window only shows it.
    The module's editorX, editorY and editorOpen (saved with it) remember the window's
    place and whether it was open.
*/
class JUCEModule : public Module
{
public:
    explicit JUCEModule (const juce::String& name);
    /** The editor must have been closed by then. */
    ~JUCEModule() override;

    /** A new editor, owned by whoever later passes it to destroyEditor. */
    virtual juce::Component* createEditor (bool& resizable) = 0;
    virtual void destroyEditor (juce::Component* editor) = 0;
    /** On entry the window's content size, on return the smallest the editor accepts. */
    virtual void getMinimumSize (int& width, int& height) = 0;

    bool isEditorOpen() const noexcept      { return editorOpen; }

    /** Opens (or brings back) the editor's window; forbids sleeping while it is open.
        Null, changing nothing, when the module has no editor. */
    juce::Component* openEditor (void* unused = nullptr);

    /** Closes the window, if open, and allows sleeping again. */
    void closeEditor();

    void moduleAboutToBeRemovedFromParentGraph() override;

private:
    /** Whether an open window currently keeps this module awake. editorOpen alone cannot
        tell: a restored module says "open" before any window exists. */
    bool sleepForbiddenByEditor = false;
};

/**
    The always-on-top window of a module's editor. It shows the editor without owning
    it; its place is written back into the module as it moves. 2 s after it was made,
    a plugin module's editor is pictured for the graph editor's module box
    (JUCEAudioPluginModule::createPluginSnapShot); the framework's generic editor is
    not.
*/
class JUCEModuleWindow : public juce::DocumentWindow,
                         private juce::Timer
{
public:
    /** The module's window, made (with a new editor) when there is none; null for a
        module without editor. */
    static JUCEModuleWindow* getWindowFor (JUCEModule* module, void* unused = nullptr);

    /** The module's window when it has one (never makes one), else null. */
    static JUCEModuleWindow* findWindowFor (const Module* module);

    /** Deletes the module's window, if any. */
    static void deletePluginWindowForModule (Module* module);

    /** The windows of all modules, in the order they were made. */
    static const juce::Array<JUCEModuleWindow*>& getActiveWindows();

    ~JUCEModuleWindow() override;

    juce::Component* getAudioProcessorEditor() const noexcept  { return editor; }
    JUCEModule* getModule() const noexcept                      { return module; }

    bool keyPressed (const juce::KeyPress&) override            { return false; }
    void focusGained (FocusChangeType) override;
    void resized() override;
    void moved() override;
    juce::BorderSize<int> getBorderThickness() override         { return juce::BorderSize<int> (2); }
    void closeButtonPressed() override;

    /** Key of the editor property asking that keyboard focus is given to the editor. */
    static const juce::Identifier forceWantKeysProperty;

private:
    JUCEModuleWindow (juce::Component* editor, JUCEModule* module, void* unused);

    /** Plugin editors draw into native windows of their own, which a GL presentation
        of the window would cover: the framework's software presentation is all they need. */
    void switchOffOpenGLPresentation();

    /** The snapshot timer: one picture of a plugin's editor, 2 s after the window was made. */
    void timerCallback() override;
    void createSnapShot();

    static constexpr int snapShotDelayMilliseconds = 2000;

    juce::Component* editor;
    JUCEModule* module;

    JUCE_DECLARE_NON_COPYABLE (JUCEModuleWindow)
};

/** Reopens the editors that were open when the graph was saved (inside sub-graphs too when asked). */
void openAllEditorsForGraph (Graph* graph, bool recurse, void* unused = nullptr);

} // namespace VOXE

/*
 * Opens, tracks and closes the separate windows that show modules' editors. Opening goes from the
 * module through getWindowFor, which returns the module's listed window or makes the editor first
 * and the window around it. Closing goes the other way: deleting the window takes it off the
 * shared list and hands the editor back to the module. The module's editorX, editorY and
 * editorOpen outlive the window, so openAllEditorsForGraph can bring editors back from them alone.
 * A module must outlive its window, since the window's destructor still calls it.
 */
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "gui/opengl/OpenGLPresentation.h"

namespace VOXE
{

namespace
{
    juce::Array<JUCEModuleWindow*>& activePluginWindows()
    {
        // Built on first use and shared by the window functions below. The list does not own the
        // windows: each one enters itself in its constructor and leaves in its destructor.
        static juce::Array<JUCEModuleWindow*> windows;
        return windows;
    }

    constexpr int defaultWindowX = 100, defaultWindowY = 100;
    constexpr int maxEditorSize = 3000;
}

const juce::Identifier JUCEModuleWindow::forceWantKeysProperty ("forceWantKeys");

//==============================================================================
JUCEModule::JUCEModule (const juce::String& moduleName)
    : Module (moduleName)
{
}

JUCEModule::~JUCEModule()
{
    jassert (! editorOpen); // the owner closes the editor before the module goes
}

juce::Component* JUCEModule::openEditor (void* unused)
{
    auto* window = JUCEModuleWindow::getWindowFor (this, unused);

    if (window == nullptr)
        return nullptr;

    editorOpen = true;

    // Runs once per opening, however often openEditor is called, so that closeEditor undoes
    // exactly one enableSleeping (false).
    if (! sleepForbiddenByEditor)
    {
        sleepForbiddenByEditor = true;
        enableSleeping (false);
    }

    // A place off the main display (or never set) is replaced by a visible one.
    const auto usable = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr
                            ? juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.reduced (10)
                            : juce::Rectangle<int>();

    // Without a primary display the area is empty and contains no point, so the default place is
    // used. The move also reaches moved(), which stores 100, 100 in the module.
    if (! usable.contains (editorX, editorY))
        window->setTopLeftPosition (defaultWindowX, defaultWindowY);

    window->setVisible (true);
    return window;
}

void JUCEModule::closeEditor()
{
    // A restored module can pass this test with no window yet. Then nothing is deleted, the flag
    // is cleared and sleeping is left alone.
    if (! editorOpen)
        return;

    JUCEModuleWindow::deletePluginWindowForModule (this);
    editorOpen = false;

    if (sleepForbiddenByEditor)
    {
        sleepForbiddenByEditor = false;
        enableSleeping (true);
    }
}

void JUCEModule::moduleAboutToBeRemovedFromParentGraph()
{
    // Must happen while the module is still whole, because destroying the window calls the
    // module's virtual destroyEditor.
    closeEditor();
}

//==============================================================================
const juce::Array<JUCEModuleWindow*>& JUCEModuleWindow::getActiveWindows()
{
    // This is the live list, not a copy: opening or closing an editor while walking it changes it
    // under the caller.
    return activePluginWindows();
}

JUCEModuleWindow* JUCEModuleWindow::getWindowFor (JUCEModule* module, void* unused)
{
    if (module == nullptr)
        return nullptr;

    if (auto* existing = findWindowFor (module))
        return existing;

    // Stays false unless createEditor sets it, so a module that ignores the argument gets a window
    // of fixed size.
    bool resizable = false;
    juce::Component* editor = module->createEditor (resizable);

    if (editor == nullptr)
        return nullptr;

    auto* window = new JUCEModuleWindow (editor, module, unused);
    window->setResizable (resizable, false);

    if (resizable)
    {
        // Taken before the limits are set, because setResizeLimits can itself resize the window to
        // fit them. The setBounds below restores this size.
        const auto bounds = window->getBounds();
        int minWidth = bounds.getWidth(), minHeight = bounds.getHeight();
        module->getMinimumSize (minWidth, minHeight);

        const auto border = window->getBorderThickness();
        // The module answers for its content, but the limits apply to the whole window. With a
        // border of 2 on each side, a minimum of 400 by 300 becomes 404 by 304.
        minWidth += border.getLeftAndRight();
        minHeight += border.getTopAndBottom();

        window->setResizeLimits (minWidth, minHeight, maxEditorSize, maxEditorSize);
        window->setBounds (bounds);
    }

    return window;
}

JUCEModuleWindow* JUCEModuleWindow::findWindowFor (const Module* module)
{
    auto& windows = activePluginWindows();

    for (int i = windows.size(); --i >= 0;)
        if (windows.getUnchecked (i)->module == module)
            return windows.getUnchecked (i);

    return nullptr;
}

void JUCEModuleWindow::deletePluginWindowForModule (Module* module)
{
    auto& windows = activePluginWindows();

    for (int i = windows.size(); --i >= 0;)
    {
        if (windows.getUnchecked (i)->module == module)
        {
            // The destructor shortens the array being walked, so the loop must not go on after
            // this.
            delete windows.getUnchecked (i); // its destructor takes it out of the list
            return;
        }
    }
}

JUCEModuleWindow::JUCEModuleWindow (juce::Component* editorToShow, JUCEModule* owner, void*)
    : juce::DocumentWindow (owner->getName(), juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false),
      editor (editorToShow),
      module (owner)
{
    setDropShadowEnabled (false);
    // Only a provisional size: setContentNonOwned below fits the window to the editor. This call
    // already reaches resized(), which reads module, so module has to be set in the initialiser
    // list.
    setSize (400, 300);
    setAlwaysOnTop (true);
    setUsingNativeTitleBar (true);
    setContentNonOwned (editor, true);

    if (module->editorX < 0 || module->editorY < 0)
    {
        // Off the main display: opening puts it somewhere visible.
        module->editorX = 5000;
        // For a main display 1920 wide, x = 5000 lies outside the usable area, so openEditor falls
        // back to its default place. Negative coordinates count as unset here.
        module->editorY = 100;
    }

    setTopLeftPosition (module->editorX, module->editorY);
    activePluginWindows().add (this);

    const bool isPluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (editor) != nullptr;

    if (isPluginEditor)
        editor->getProperties().set (forceWantKeysProperty, true);

    // The base class was told not to do this, so that the native window is created once, with
    // title bar style, content and position already settled.
    addToDesktop();

    // Has to follow addToDesktop, since getPeer gives null until the native window exists.
    if (isPluginEditor)
        switchOffOpenGLPresentation();

    // The generic editor is the same grey table for every plugin: not worth a picture.
    if (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor) == nullptr)
        startTimer (snapShotDelayMilliseconds);
}

JUCEModuleWindow::~JUCEModuleWindow()
{
    stopTimer();
    activePluginWindows().removeFirstMatchingValue (this);
    // Detaches the editor before the module destroys it, so the window is not left with a deleted
    // child.
    clearContentComponent();
    module->destroyEditor (editor);
}

void JUCEModuleWindow::switchOffOpenGLPresentation()
{
    if (auto* peer = getPeer())
        setUseOpenGLBlitting (*peer, false);
}

void JUCEModuleWindow::focusGained (FocusChangeType)
{
    if (auto* content = getContentComponent())
        content->grabKeyboardFocus();
}

void JUCEModuleWindow::resized()
{
    // The base class lays out the content first, so the sizes passed to the plugin below are the
    // new ones.
    juce::DocumentWindow::resized();

    auto* pluginModule = dynamic_cast<JUCEAudioPluginModule*> (module);

    if (pluginModule != nullptr && pluginModule->getPluginInstanceEx() != nullptr
         && pluginModule->getPluginInstanceEx()->OxcanResizePluginWindow())
    {
        if (auto* content = getContentComponent())
            pluginModule->getPluginInstanceEx()->OxresizePluginWindow ((short) content->getWidth(), (short) content->getHeight());
    }
}

void JUCEModuleWindow::moved()
{
    juce::DocumentWindow::moved();
    module->editorX = getX();
    module->editorY = getY();
}

void JUCEModuleWindow::closeButtonPressed()
{
    // Goes through the module so that editorOpen and the sleep state follow. No member may be
    // touched after this call.
    module->closeEditor(); // deletes this window
}

void JUCEModuleWindow::timerCallback()
{
    // A juce::Timer repeats until stopped; this makes it fire once.
    stopTimer();
    createSnapShot();
}

void JUCEModuleWindow::createSnapShot()
{
    if (auto* pluginModule = dynamic_cast<JUCEAudioPluginModule*> (module))
        pluginModule->createPluginSnapShot();
}

//==============================================================================
void openAllEditorsForGraph (Graph* graph, bool recurse, void* unused)
{
    if (graph == nullptr)
        return;

    for (unsigned i = 0; i < graph->getNumModules(); ++i)
    {
        Module* module = graph->getModule (i);

        // Here isEditorOpen is the saved wish, not proof of a window. openEditor makes the window,
        // or just shows the one already there.
        if (auto* withEditor = dynamic_cast<JUCEModule*> (module))
            if (withEditor->isEditorOpen())
                withEditor->openEditor (unused);

        if (recurse && module->isGraph())
            openAllEditorsForGraph (static_cast<Graph*> (module), true, unused);
    }
}

} // namespace VOXE

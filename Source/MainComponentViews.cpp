// The main component's view modes: the shown plugin's editor alone, or above the
// keyboard, or the modular view.

#include "Source/MainComponent.h"

#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.h"
#include "gui/components/AutoResizeHeavyWeightComponent.h"
#include "misc/nativeUtils.h"

namespace
{
    bool isPluginView (MainComponent::ViewMode mode) noexcept
    {
        return mode == MainComponent::PluginOnly || mode == MainComponent::PluginAndMidiKeyboard;
    }
}

void MainComponent::setViewMode (ViewMode mode, bool force)
{
    // Taking a view down or building one may notify its way back here.
    static bool changing = false;

    if (changing || (! force && mode == viewMode))
        return;

    const juce::ScopedValueSetter<bool> guard (changing, true);
    viewMode = mode;
    tearDownPluginView();

    if (isPluginView (mode))
    {
        showPluginView();
    }
    else if (mode == ModularViewAndMidiKeyboard)
    {
        resized();
        setMinimumSize (550, 300);
        getTopLevelComponent()->repaint();
    }

    if (isShowing())
        grabKeyboardFocus();
}

void MainComponent::tearDownPluginView()
{
    if (holder != nullptr && holderIsWindow && getPeer() != nullptr)
        osx_attachOrDetachWindow (getTopLevelComponent(), holder.get(), false);

    if (shownModule != nullptr)
    {
        if (editor != nullptr)
        {
            if (auto* parent = editor->getParentComponent())
                parent->removeChildComponent (editor);

            shownModule->destroyEditor (editor);
            shownModule->enableSleeping (true);
        }

        shownModule->release();
    }

    editor = nullptr;
    shownModule = nullptr;
    holderIsWindow = false;
    editorResizable = false;
    holder.reset();
}

void MainComponent::showPluginView()
{
    // The editor moves into the main window: its own window closes.
    closeAllPluginWindows();

    shownModule = getFirstSelectedJUCEModule();
    holderIsWindow = dynamic_cast<VOXE::JUCEAudioPluginModule*> (shownModule) != nullptr;

    if (shownModule != nullptr)
    {
        // Held while shown, so that the editor never outlives its module.
        shownModule->retain();
        editor = shownModule->createEditor (editorResizable);
        shownModule->enableSleeping (false);

        if (auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (editor))
            pluginEditor->getProperties().set (VOXE::JUCEModuleWindow::forceWantKeysProperty, true);
    }

    // A plugin draws into a native window of its own: its editor goes into a window
    // glued above the main window, which follows the editor's size.
    if (holderIsWindow)
    {
        holder = std::make_unique<AutoResizeHeavyWeightComponent> (getTopLevelComponent(), this);
    }
    else
    {
        holder = std::make_unique<juce::Component>();
        addAndMakeVisible (*holder);
    }

    if (editor != nullptr)
        holder->addAndMakeVisible (editor);

    resizeToBestSize (true);
    getTopLevelComponent()->repaint();

    if (getPeer() != nullptr)
        getTopLevelComponent()->toFront (true);
}

VOXE::JUCEModule* MainComponent::getFirstSelectedJUCEModule() const
{
    return rootGraph->getNumModules() > 0 ? dynamic_cast<VOXE::JUCEModule*> (rootGraph->getModule (0)) : nullptr;
}

//==============================================================================
void MainComponent::computeBestWindowSize (int& width, int& height) const
{
    width = 550;
    height = 300;

    if (! isPluginView (viewMode) || editor == nullptr || holder == nullptr)
        return;

    if (holderIsWindow)
    {
        width = juce::jmax (550, editor->getWidth() + 20);
        height = juce::jmax (300, editor->getHeight() + 20) + (viewMode == PluginAndMidiKeyboard ? keyboardHeight : 0);
    }
    else
    {
        width = juce::jmax (550, holder->getWidth());
        height = juce::jmax (300, holder->getHeight());
    }
}

void MainComponent::computeBestPluginSize (int& width, int& height) const
{
    if (! isPluginView (viewMode))
        return;

    width = getWidth() - 20;
    height = getHeight() - 20 - (viewMode == PluginAndMidiKeyboard ? keyboardHeight : 0);
}

void MainComponent::resizeToBestSize (bool growOnly)
{
    if (holderIsWindow && editorResizable)
    {
        resizePluginWindowIfPossible();
    }
    else
    {
        int width = 0, height = 0;
        computeBestWindowSize (width, height);

        if (auto* module = getFirstSelectedJUCEModule())
        {
            int minimumWidth = width, minimumHeight = height;
            module->getMinimumSize (minimumWidth, minimumHeight);
            width = juce::jmax (width, minimumWidth);
            height = juce::jmax (height, minimumHeight);
        }

        width += 6;
        height += 30;
        setMinimumSize (width, height);

        if (growOnly)
            setSize (juce::jmax (getWidth(), width), juce::jmax (getHeight(), height));
        else
            setSize (width, height);
    }

    resized();
}

void MainComponent::setMinimumSize (int width, int height)
{
    // The window's frame goes round the content.
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
    {
        auto* constrainer = window->getConstrainer();
        window->setResizeLimits (width + 6, height + 30,
                                 constrainer != nullptr ? constrainer->getMaximumWidth() : 0x3fffffff,
                                 constrainer != nullptr ? constrainer->getMaximumHeight() : 0x3fffffff);
    }
}

//==============================================================================
void MainComponent::resized()
{
    if (! isPluginView (viewMode) || holder == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    const int k = viewMode == PluginAndMidiKeyboard ? keyboardHeight : 0;

    if (! holderIsWindow)
    {
        holder->setBounds (0, 0, w, h - k);

        if (editor != nullptr)
            editor->setBounds (holder->getLocalBounds());

        return;
    }

    if (editor == nullptr)
        return;

    // HeavyWeightComponent places itself relative to this component (its setBounds is
    // not virtual: it is reached through the holder's own type).
    auto* window = static_cast<HeavyWeightComponent*> (holder.get());

    if (editorResizable)
    {
        resizePluginWindowIfPossible();
        window->setTopLeftPosition (getX() + 10, getY() + 10);
    }
    else
    {
        const int ew = editor->getWidth(), eh = editor->getHeight();
        window->setBounds (getX() + (w - ew) / 2, getY() + (h - k - eh) / 2 - 24, ew, eh);
    }
}

void MainComponent::childBoundsChanged (juce::Component* child)
{
    // The holder window followed an editor that resized itself: the window's minimum
    // follows too, and the holder is placed again.
    if (child != nullptr && child == holder.get() && holderIsWindow)
        resizeToBestSize (true);
}

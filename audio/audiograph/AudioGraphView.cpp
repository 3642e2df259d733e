// The graph view as an object: what it shows, how it follows the graph it shows, how it
// sizes itself, and its 50 ms refresh and auto-scroll clock.

#include "audio/audiograph/AudioGraphView.h"

#include "Source/Resources.h"
#include "audio/audiograph/AudioGraphComponent.h"
#include "gui/ImagesCache.h"

namespace
{
    /** The largest extent the view takes from module positions: a project may place a
        module anywhere a float reaches, and a view cannot be that large. */
    constexpr float maxContentExtent = 1 << 20;

    int toContentExtent (float edge) noexcept
    {
        return (int) juce::jlimit (0.0f, maxContentExtent, edge);
    }
}

AudioGraphView::AudioGraphView (UndoManagerEx& undo, AudioGraphComponent& ownerComponent,
                                juce::ApplicationCommandManager& commands, UIDGenerator& eventIds)
    : owner (ownerComponent), undoManager (undo), commandManager (commands), eventIdGenerator (eventIds)
{
    setWantsKeyboardFocus (true);
    renameEditor.addListener (this);
    startTimer (refreshIntervalMs);

    loadSVGs();

    ImagesCache::getInstance()->addChangeListener (this);
    addChangeListener (this);
}

AudioGraphView::~AudioGraphView()
{
    stopTimer();
    removeChangeListener (this);

    if (auto* cache = ImagesCache::getInstanceWithoutCreating())
        cache->removeChangeListener (this);

    stopListeningToPluginModules();
    releaseShownGraphs();
}

void AudioGraphView::loadSVGs()
{
    pianoRollImage = loadImage ("PianorollPNG.png");
    graphModuleImage = loadImage ("GraphModulePNG.png");
}

//==============================================================================
void AudioGraphView::setAudioGraph (VOXE::Graph* graph)
{
    // The new graph is held before the old one is let go: it may be the same graph, or
    // one that only the old one keeps alive.
    auto* previousShown = audioGraph;
    auto* previousTop = registeredTopLevelGraph;

    if (graph != nullptr)
    {
        graph->retain();
        graph->getTopLevelGraph()->retain();
    }

    if (previousShown != nullptr)
    {
        previousTop->removeListener (this);
        previousShown->setShouldConnectionsEnvFollow (false);
    }

    forgetStateOfShownGraph();
    audioGraph = graph;
    registeredTopLevelGraph = graph != nullptr ? graph->getTopLevelGraph() : nullptr;

    if (graph != nullptr)
    {
        graph->setShouldConnectionsEnvFollow (true);
        graph->setAllGraphObjectsSelected (false);
        createModuleImagesInGraph (graph);
        registeredTopLevelGraph->addListener (this);
    }

    if (previousShown != nullptr)
    {
        previousTop->release();
        previousShown->release();
    }

    autoSize();
}

void AudioGraphView::releaseShownGraphs()
{
    if (audioGraph == nullptr)
        return;

    registeredTopLevelGraph->removeListener (this);
    audioGraph->setShouldConnectionsEnvFollow (false);

    auto* shown = std::exchange (audioGraph, nullptr);
    auto* top = std::exchange (registeredTopLevelGraph, nullptr);
    forgetStateOfShownGraph();
    top->release();
    shown->release();
}

void AudioGraphView::followShownGraphOutOfTree()
{
    // Redoing the removal of the sub-graph being shown takes it out of the tree without
    // the view choosing another graph: it then shows the top of the tree it left.
    if (audioGraph != nullptr && audioGraph->getTopLevelGraph() != registeredTopLevelGraph)
        owner.setGraph (registeredTopLevelGraph);
}

void AudioGraphView::stopListeningToPluginModules()
{
    if (registeredTopLevelGraph == nullptr)
        return;

    VOXE::Graph::Iterator modules (registeredTopLevelGraph, true);

    while (auto* module = modules.next())
        if (auto* pluginModule = dynamic_cast<VOXE::JUCEAudioPluginModule*> (module))
            if (pluginModule->getListener() == this)
                pluginModule->setListener (nullptr);
}

//==============================================================================
void AudioGraphView::getAudioGraphSize (int& width, int& height) const
{
    const auto content = audioGraph != nullptr ? audioGraph->getRectEncompassingAllModulesAndPins()
                                               : juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f);
    width = toContentExtent (content.getRight());
    height = toContentExtent (content.getBottom());
}

void AudioGraphView::autoSize()
{
    int width = 0, height = 0;
    getAudioGraphSize (width, height);

    if (auto* holder = owner.getViewport().getHolderComponent())
    {
        width = juce::jmax (width, holder->getWidth());
        height = juce::jmax (height, holder->getHeight());
    }

    setSize (width, height);
    repaint();
}

void AudioGraphView::setBackground (const juce::Image& tiledImage, int tileWidth, int tileHeight)
{
    backgroundImage = tiledImage;
    backgroundTileWidth = tileWidth;
    backgroundTileHeight = tileHeight;
}

void AudioGraphView::goBack()
{
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || dragMode != modeNone)
        return;

    if (audioGraph != nullptr)
        if (auto* parent = audioGraph->getParentGraph())
            owner.setGraph (parent);
}

void AudioGraphView::saveCurrentGraph()
{
    owner.saveCurrentGraph();
}

//==============================================================================
void AudioGraphView::graphChanged (VOXE::Graph*, NotificationReason reason, uint64_t a, uint64_t)
{
    if (reason == ModulesPacked && a != 0)
        createModuleImage (reinterpret_cast<VOXE::Graph*> (static_cast<uintptr_t> (a)));

    // Bursts of changes end in one repaint.
    sendChangeMessage();
}

void AudioGraphView::graphDetachOrAttach (VOXE::Graph*, bool) {}

void AudioGraphView::juceAudioPluginModuleCreatedSnapShot (VOXE::JUCEAudioPluginModule* module)
{
    auto* graph = module->getParentGraph();
    auto* plugin = module->getPlugin();

    if (graph == nullptr || plugin == nullptr)
        return;

    juce::PluginDescription description;
    plugin->fillInPluginDescription (description);
    updateModuleImages (graph, description);
}

void AudioGraphView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followShownGraphOutOfTree();
    forgetObjectsNoLongerShown();
    repaint();
}

void AudioGraphView::timerCallback()
{
    animationTick = true;
    followShownGraphOutOfTree();
    forgetObjectsNoLongerShown();

    if (dragMode == modeMove || dragMode == modeRubberBand)
        autoScrollStep();
    else
        repaint();
}

void AudioGraphView::autoScrollStep()
{
    autoSize();

    const auto m = (juce::Desktop::getMousePosition() - getScreenPosition()).toFloat();
    const auto p = m + getPosition().toFloat();
    auto& viewport = owner.getViewport();

    // One bar, one step of 20 pixels a tick: sideways before up and down.
    if (p.x >= (float) owner.getWidth())
        viewport.getHorizontalScrollBar()->moveScrollbarInSteps (1, juce::sendNotificationSync);
    else if (p.x < 0.0f)
        viewport.getHorizontalScrollBar()->moveScrollbarInSteps (-1, juce::sendNotificationSync);
    else if (p.y < 0.0f)
        viewport.getVerticalScrollBar()->moveScrollbarInSteps (-1, juce::sendNotificationSync);
    else if (p.y >= (float) owner.getHeight())
        viewport.getVerticalScrollBar()->moveScrollbarInSteps (1, juce::sendNotificationSync);

    mouseDragInternal (m, (m - dragStartPosition).toInt());
}

//==============================================================================

float AudioGraphView::getZoom() const noexcept
{
    // A zoom of 0 or less would turn pointer positions into infinities.
    return audioGraph != nullptr && audioGraph->zoom > 0.0f ? audioGraph->zoom : 1.0f;
}

//==============================================================================
void AudioGraphView::moved()
{
    // The editor paints the texture behind the view, offset by the view's position.
    owner.repaint();
}

/*
 * Builds the modular editor's component tree, paints the backdrop behind the transparent view and
 * carries out the editor's commands. setGraph hands a graph to both the level bar and the view,
 * and later work asks the view which graph is shown. resized lays out the children and enlarges
 * the tiled backdrop when the window outgrows it. A snapshot reports its outcome through a status
 * text that a timer clears, a failed save through a message box. Saving runs through asynchronous
 * dialogs, so its callbacks check that the component still exists.
 */
#include "audio/audiograph/AudioGraphComponent.h"

#include "audio/audiograph/AudioGraphView.h"
#include "audio/audiograph/GraphBackgroundTile.h"
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/components/KeyboardFocusReturn.h"
#include "gui/components/OverwriteQuestion.h"
#include "gui/graphics/PngCodec.h"
#include "misc/nativeUtils.h"
#include "misc/utils.h"

#include <cmath>

const char* const AudioGraphComponent::snapshotFileName = "modular_snapshot.png";
const char* const AudioGraphComponent::snapshotSavedMessage = "Snapshot PNG 'modular_snapshot.png' saved to Desktop!";
const char* const AudioGraphComponent::snapshotFailedMessage = "Snapshot PNG 'modular_snapshot.png' could not be saved to Desktop!";

namespace
{
    juce::Image decodeBackgroundTile()
    {
        return PngCodec::decode (GraphBackgroundTile::getPngData(), GraphBackgroundTile::getPngSize());
    }

    /** The picture's size in pixels, or an empty rectangle when the content cannot be
        pictured: a project may place modules anywhere a float reaches. */
    juce::Rectangle<int> snapshotArea (juce::Rectangle<float> content)
    {
        const auto limit = (float) AudioGraphComponent::maxSnapshotSide;
        // Half the int range leaves room for the casts below and for the negated origin in
        // createSnapShot.
        const auto maxOrigin = (float) std::numeric_limits<int>::max() / 2;

        // Written as a negated "all within limits" so that a NaN also ends here: each of these
        // comparisons is false for a NaN.
        if (! (content.getWidth() <= limit && content.getHeight() <= limit
               && std::abs (content.getX()) <= maxOrigin && std::abs (content.getY()) <= maxOrigin))
            return {};

        // The casts cut off fractions, so a width of 300.7 gives 300 pixels and one of 0.5 gives
        // 0, which createSnapShot treats as not picturable.
        return { (int) content.getX(), (int) content.getY(), (int) content.getWidth(), (int) content.getHeight() };
    }
}

//==============================================================================
AudioGraphComponent::AudioGraphComponent (UndoManagerEx& undo, juce::ApplicationCommandManager& commands,
                                          UIDGenerator& eventIds)
    : undoManager (undo), commandManager (commands)
{
    viewport = std::make_unique<IntelligentViewport> (nullptr, false, 20);
    graphView = new AudioGraphView (undoManager, *this, commandManager, eventIds);
    graphView->setSize (2000, 2000);

    // From here on the viewport owns the view; graphView stays a plain pointer for reaching it.
    viewport->setViewedComponent (graphView);
    addAndMakeVisible (*viewport);
    // Keeps the viewport in front of the level bar, which is added after it and would otherwise go
    // on top.
    viewport->setAlwaysOnTop (true);
    viewport->getHorizontalScrollBar()->setSingleStepSize (20.0);
    viewport->getVerticalScrollBar()->setSingleStepSize (20.0);

    graphLevelComponent = std::make_unique<GraphLevelComponent> (*this);
    addAndMakeVisible (*graphLevelComponent);

    // Key presses still reach keyPressed: JUCE offers a key that the focused child does not use to
    // its parents.
    setWantsKeyboardFocus (false);
}

AudioGraphComponent::~AudioGraphComponent()
{
    stopTimer();

    // Deletes the view, which lets go of the graphs it holds.
    viewport->setViewedComponent (nullptr);
    // The pointer dangles once the viewport has deleted the view; null makes getAudioGraph answer
    // null for the rest of the teardown.
    graphView = nullptr;
    viewport.reset();
    graphLevelComponent.reset();
}

void AudioGraphComponent::setGraph (VOXE::Graph* graphToShow)
{
    graph = graphToShow;
    graphLevelComponent->setGraph (graphToShow);
    resized();
    graphView->setAudioGraph (graphToShow);
}

VOXE::Graph* AudioGraphComponent::getAudioGraph() const noexcept
{
    return graphView != nullptr ? graphView->getAudioGraph() : nullptr;
}

void AudioGraphComponent::setSnapDistance (int pixels) noexcept        { graphView->setSnapDistance (pixels); }
int AudioGraphComponent::getSnapDistance() const noexcept               { return graphView->getSnapDistance(); }
void AudioGraphComponent::setMainWindowNativeHandle (void* handle) noexcept { graphView->setMainWindowHandle (handle); }

//==============================================================================
void AudioGraphComponent::resized()
{
    graphLevelComponent->setBounds (0, 0, getWidth(), levelBarHeight);

    auto w = getWidth();
    auto h = getHeight() - levelBarHeight;
    int n = 0;

    // Each overlay moves the next area 5 right and 11 down and takes 10 off its width and 16 off
    // its height, which leaves a margin of 5 at the left, right and bottom. In a 1000 x 618
    // component the first overlay gets (0, 18, 1000, 600), and with that one alone the viewport
    // gets (5, 29, 990, 584).
    for (auto* overlay : overlayComponents)
    {
        overlay->setBounds (5 * n, 11 * n + levelBarHeight, w, h);
        w -= 10;
        h -= 16;
        ++n;
    }

    viewport->setBounds (5 * n, 11 * n + levelBarHeight, w, h);

    const int scale = getIsRetina() ? 2 : 1;
    // Asked for in physical pixels: a 1400 x 800 viewport on a retina screen needs 2800 x 1600.
    makeBackgroundAtLeast (juce::jmax (1920, w * scale), juce::jmax (1200, h * scale));

    graphView->autoSize();
}

void AudioGraphComponent::makeBackgroundAtLeast (int width, int height)
{
    const auto& current = graphView->getBackgroundImage();

    // It only grows: shrinking the window keeps the larger picture.
    if (current.isValid() && current.getWidth() >= width && current.getHeight() >= height)
        return;

    const auto tile = decodeBackgroundTile();

    // createTiledImage divides by the tile's size, which is 0 for an invalid image. The old
    // backdrop stays, and the next resize tries again.
    if (! tile.isValid())
        return;

    auto background = createTiledImage (tile, width, height);

    {
        juce::Graphics g (background);
        // The cast selects the constructor taking red, green and blue as bytes with a float alpha.
        // The two fills tint and then darken: a black pixel becomes about (22, 25, 28) and ends
        // near (18, 20, 22).
        g.setColour (juce::Colour ((juce::uint8) 74, 84, 92, 0.3f));
        g.fillAll();
        g.setColour (juce::Colours::black.withAlpha (0.2f));
        g.fillAll();
    }

    graphView->setBackground (background, tile.getWidth(), tile.getHeight());
}

juce::Image AudioGraphComponent::createTiledImage (const juce::Image& tile, int w, int h)
{
    const auto tileWidth = tile.getWidth();
    const auto tileHeight = tile.getHeight();
    // Rounds down and adds one tile, so an exact fit gets a spare one too: with a 256 pixel tile,
    // 1920 gives 2048 and 1024 gives 1280.
    juce::Image tiled (juce::Image::RGB, (w / tileWidth + 1) * tileWidth, (h / tileHeight + 1) * tileHeight, true, OxImageType());

    {
        juce::Graphics g (tiled);
        g.fillAll (juce::Colours::black);
        g.setOpacity (0.4f);

        for (int y = 0; y < tiled.getHeight(); y += tileHeight)
            for (int x = 0; x < tiled.getWidth(); x += tileWidth)
                g.drawImageAt (tile, x, y);
    }

    OxRenderer::setImageAlpha (tiled, 255);
    return tiled;
}

void AudioGraphComponent::paint (juce::Graphics& g)
{
    graphView->paintBackground (g);

    if (statusMessage.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffd0d0d0));
        g.drawText (statusMessage, getLocalBounds(), juce::Justification::centred, true);
    }
}

bool AudioGraphComponent::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;

    graphView->goBack();
    return true;
}

//==============================================================================
void AudioGraphComponent::createSnapShot()
{
    auto* shown = getAudioGraph();

    if (shown == nullptr)
        return;

    const auto content = shown->getRectEncompassingAllModulesAndPins();

    // Without content there is no message at all, unlike content that is too large, which is
    // reported as a failure.
    if (content.getWidth() == 0.0f || content.getHeight() == 0.0f)
        return;

    const auto area = snapshotArea (content);
    bool written = false;

    if (! area.isEmpty())
    {
        juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), true, OxImageType());

        {
            juce::Graphics g (picture);
            // Moves the content's corner to pixel 0: with an area starting at (300, 200), a module
            // at (320, 250) is drawn at (20, 50).
            g.setOrigin (-area.getX(), -area.getY());
            graphView->paintForSnapshot (g);
        }

        written = writeSnapshot (picture);
    }

    // The text appears with the view's next refresh.
    statusMessage = written ? snapshotSavedMessage : snapshotFailedMessage;
    startTimer (statusMessageMs);
}

bool AudioGraphComponent::writeSnapshot (const juce::Image& picture) const
{
    // A fresh home may have no desktop folder yet. The old picture is replaced only
    // once the new one is complete on the disk.
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    const auto png = PngCodec::encode (picture);

    // The order counts: a failed encoding stops the chain before the disk is touched.
    return ! png.isEmpty() && desktop.createDirectory().wasOk()
        && replaceFileContentSafely (desktop.getChildFile (snapshotFileName), png.getData(), png.getSize());
}

void AudioGraphComponent::timerCallback()
{
    // JUCE timers repeat until stopped; this one is meant to fire once per message.
    stopTimer();
    statusMessage.clear();
    repaint();
}

//==============================================================================
void AudioGraphComponent::saveCurrentGraph()
{
    // Kept in a member because launchAsync returns at once and the chooser must live until its
    // dialog closes.
    fileChooser = std::make_unique<juce::FileChooser> ("Save Graph As", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       "*.gra");

    juce::Component::SafePointer<AudioGraphComponent> editor (this);
    const KeyboardFocusReturn focusReturn (*this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [editor, focusReturn] (const juce::FileChooser& chooser)
    {
        focusReturn.restore();
        const auto chosen = chooser.getResult();

        if (editor == nullptr || chosen == juce::File())
            return;

        // The dialog warned about the name as chosen, but the extension may change it: "song.v2"
        // becomes "song.gra". Hence the second question, about the file that is really written.
        const auto file = chosen.withFileExtension ("gra");

        askBeforeOverwritingUnderAnotherName (chosen, file, [editor, file, focusReturn] (bool overwrite)
        {
            focusReturn.restore();

            if (editor != nullptr && overwrite)
                editor->saveGraphTo (file);
        });
    });
}

bool AudioGraphComponent::saveGraphTo (const juce::File& file)
{
    auto* shown = getAudioGraph();

    // No graph gives false without a message; only a failed write opens the box.
    if (shown == nullptr)
        return false;

    if (VOXE::writeGraphToFile (shown, file))
        return true;

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getAppName ("Error"),
                                            "The graph could not be saved to " + file.getFullPathName() + ".");
    return false;
}

//==============================================================================
juce::ApplicationCommandTarget* AudioGraphComponent::getNextCommandTarget()
{
    return findFirstTargetParentComponent();
}

void AudioGraphComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray ({ deleteSelection, selectAll, createSnapshot });
}

void AudioGraphComponent::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    switch (id)
    {
        case deleteSelection:
            info.setInfo ("Delete", "Delete selected object(s)", "Edit", 0);
            info.addDefaultKeypress (juce::KeyPress::backspaceKey, juce::ModifierKeys::noModifiers);
            info.addDefaultKeypress (juce::KeyPress::deleteKey, juce::ModifierKeys::noModifiers);
            break;

        case selectAll:
            info.setInfo ("Select All", "Select All", "Edit", 0);
            info.addDefaultKeypress ('a', juce::ModifierKeys::commandModifier);
            break;

        case createSnapshot:
            info.setInfo ("Create Snapshot", "Create snapshot", "View", 0);
            info.addDefaultKeypress ('s', juce::ModifierKeys::noModifiers);
            break;

        default:
            break;
    }
}

bool AudioGraphComponent::perform (const InvocationInfo& info)
{
    // Done ahead of the switch, so that the view has let go of stale objects before a command
    // works on the selection.
    graphView->forgetObjectsNoLongerShown();

    switch (info.commandID)
    {
        case deleteSelection:
            graphView->removeSelectedObjects();
            return true;

        case selectAll:
            graphView->selectAllModules();
            return true;

        case createSnapshot:
            createSnapShot();
            return true;

        default:
            return false;
    }
}

#pragma once

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/RendererGuiTest.h"

#include "Source/Resources.h"
#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/AudioGraphView.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"
#include "misc/utils.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/plugins/TestPluginFiles.h"
#include "tests/support/FrameworkLeaksIgnored.h"

#include <optional>

namespace graphdrawingtest
{

/** Drawing through the system's renderer with the fonts the application registers at
    start-up; plugins may be loaded and their editors shown, so the framework's leaks
    are ignored throughout. */
class GraphEditorTest : public testsupport::RendererGuiTest
{
protected:
    void SetUp() override
    {
        RendererGuiTest::SetUp();

        if (IsSkipped())
            return;

        leaksIgnored.emplace();
        setBundleFolderOverride (juce::File (RACKMERE_BUNDLE_DIR));
        auto* fonts = OxRendererFontManager::getInstance();
        fonts->loadFont ("SV-Bold", createInputStreamForResource ("sv_font.ttf"));
        fonts->loadFont ("Icons", createInputStreamForResource ("Signs_OSX.ttf"));
    }

    void TearDown() override
    {
        RendererGuiTest::TearDown();
        setBundleFolderOverride ({});
        leaksIgnored.reset();
    }

    /** A module hosting one of the project's VST 2 test plugins, held by the caller. */
    static VOXE::JUCEAudioPluginModule* newPluginModule (const char* pluginName)
    {
        return new VOXE::JUCEAudioPluginModule (testplugins::instantiate (testplugins::vst2Plugin (pluginName)));
    }

private:
    std::optional<testsupport::FrameworkLeaksIgnored> leaksIgnored;
};

/** An opaque picture of one colour. */
inline juce::Image filledImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, width, height, false, OxImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

/** The editor with its view over a top-level graph of the application's four pins. */
struct EditorScene
{
    EditorScene()
    {
        editor.setSize (800, 600);
    }

    ~EditorScene()
    {
        editor.setGraph (nullptr);
    }

    AudioGraphView& view()      { return editor.getGraphView(); }
    void show()                 { editor.setGraph (root.graph.get()); }

    /** The view painted alone through the renderer into a black RGB32 image. */
    juce::Image paintView (int width = 520, int height = 200)
    {
        juce::Image image (juce::Image::RGB, width, height, true, OxImageType());
        juce::Graphics g (image);
        view().paint (g);
        return image;
    }

    /** Renders blocks, so that connections carry their signal's level. */
    void render (int blocks = 4)
    {
        for (int i = 0; i < blocks; ++i)
            root.render();
    }

    testkit::TopLevelGraph root;
    UndoManagerEx undoManager { 100000, 30 };
    juce::ApplicationCommandManager commandManager;
    UIDGenerator eventIds;
    AudioGraphComponent editor { undoManager, commandManager, eventIds };
};

inline bool isLight (juce::Colour c)     { return c.getAlpha() > 128 && c.getBrightness() > 0.6f; }

} // namespace graphdrawingtest

#pragma once

// A graph editor of its own for the tests: the editor component with the managers it
// borrows, and a top-level graph that outlives it.

#include "tests/support/BundleGuiTest.h"

#include "Source/Resources.h"
#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/AudioGraphView.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"
#include "misc/utils.h"
#include "tests/engine/GraphTestKit.h"

namespace grapheditortest
{

using testkit::TestModule;

/** A module placed in the graph at (x, y), 100 x 32, as the editor sizes plain modules. */
template <typename ModuleType = TestModule, typename... Args>
ModuleType* addModuleAt (VOXE::Graph& graph, float x, float y, Args&&... args)
{
    auto* module = new ModuleType (std::forward<Args> (args)...);
    module->setBounds (x, y, 100.0f, 32.0f);
    graph.addModule (module);
    return module;
}

/** A node of the graph itself at that rectangle. */
inline VOXE::Pin* addNode (VOXE::Graph& graph, VOXE::Direction direction, VOXE::MediaType type, juce::Rectangle<float> r)
{
    auto* pin = VOXE::Pin::createPin (type, direction, direction == VOXE::In ? "In" : "Out", 2);
    pin->setBounds (r.getX(), r.getY(), r.getWidth(), r.getHeight());
    graph.addPin (pin);
    return pin;
}

class EditorTest : public testsupport::BundleGuiTest
{
protected:
    void SetUp() override
    {
        // The view loads its pictures from the built bundle's archive.
        BundleGuiTest::SetUp();
        if (IsSkipped())
            return;

        root = new VOXE::Graph();
        root->retain();
        editor = std::make_unique<AudioGraphComponent> (undo, commands, eventIds);
    }

    void TearDown() override
    {
        undo.clearUndoHistory();
        editor.reset();

        if (root != nullptr)
            root->release();

        closeResourceArchiveForTests();
        setBundleFolderOverride ({});
    }

    AudioGraphView& view() const    { return editor->getGraphView(); }

    UndoManagerEx undo { 30000, 30 };
    juce::ApplicationCommandManager commands;
    UIDGenerator eventIds;
    VOXE::Graph* root = nullptr;
    std::unique_ptr<AudioGraphComponent> editor;
};

} // namespace grapheditortest

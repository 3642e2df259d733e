// What lies under the pointer in the graph view, and the cursor it shows there: one graph
// laid out so that each row of the table sits on one boundary of the search.

#include <gtest/gtest.h>

#include "tests/graph_editor/GraphEditorTestKit.h"

#include "gui/mousecursors/OxMouseCursors.h"

namespace
{
    using namespace grapheditortest;

    /*  Module A at (100, 50): inputs audio 0, audio 1, events at (92, 54), (92, 66), (92, 78);
        outputs audio, events, automation at (208, 54), (208, 66), (208, 78).
        C at (400, 150): audio input at (392, 154).
        E at (216, 200): audio and events inputs at (208, 204), (208, 216), straight below A's outputs.
        F at (400, 300): events input at (392, 304).
        Nodes: audio input (10, 10, 25, 10), events input (10, 30, 25, 10), audio output (800, 10, 25, 10). */
    class HitTesting : public EditorTest
    {
    protected:
        void SetUp() override
        {
            EditorTest::SetUp();
            // A skip raised in the base SetUp only returns from that function, so it is asked for
            // here, before the editor and the root graph are used.
            if (IsSkipped())
                return;

            // The six numbers count audio, events and automation pins, inputs before outputs: 2,
            // 1, 1, 1, 0, 1 gives A two audio inputs, one events input, no automation input and
            // one output of each type.
            a = addModuleAt (*root, 100, 50, "A", 2, 1, 1, 1, 0, 1);
            c = addModuleAt (*root, 400, 150, "C", 1, 0);
            // At x 216 E's inputs fall 8 px to its left, at 208, which is exactly the x of A's
            // outputs. Connections between the two are therefore vertical, a case of its own in
            // the search.
            e = addModuleAt (*root, 216, 200, "E", 1, 0, 1, 0);
            f = addModuleAt (*root, 400, 300, "F", 0, 0, 1, 0);
            audioInNode = addNode (*root, VOXE::In, VOXE::Audio, { 10, 10, 25, 10 });
            eventsInNode = addNode (*root, VOXE::In, VOXE::Events, { 10, 30, 25, 10 });
            audioOutNode = addNode (*root, VOXE::Out, VOXE::Audio, { 800, 10, 25, 10 });

            // The middles used by the table follow from the ends: (208, 54) to (392, 154) has its
            // middle at (300, 104), and the vertical one, (208, 54) to (208, 204), at (208, 129).
            audioToC = a->audioOut()->connectTo (*c->audioIn(), false);
            audioStraightDown = a->audioOut()->connectTo (*e->audioIn(), false);
            // Events from (208, 66): the curve to F at (392, 304) has its middle at (300, 185),
            // the vertical one to E at (208, 216) has it at (208, 141).
            eventsToF = a->eventOut()->connectTo (*f->eventIn(), false);
            eventsStraightDown = a->eventOut()->connectTo (*e->eventIn(), false);
            // Feeds A's second audio input and leaves the first free, so that the table can
            // compare the cursors of a fed and an unfed input pin.
            fromInputNode = audioInNode->connectTo (*a->audioIn (1), false);
            toOutputNode = a->audioOut()->connectTo (*audioOutNode, false);

            ASSERT_TRUE (audioToC && audioStraightDown && eventsToF && eventsStraightDown && fromInputNode && toOutputNode);
            editor->setGraph (root);
        }

        TestModule *a = nullptr, *c = nullptr, *e = nullptr, *f = nullptr;
        VOXE::Pin *audioInNode = nullptr, *eventsInNode = nullptr, *audioOutNode = nullptr;
        VOXE::Connection *audioToC = nullptr, *audioStraightDown = nullptr, *eventsToF = nullptr,
                         *eventsStraightDown = nullptr, *fromInputNode = nullptr, *toOutputNode = nullptr;
    };

    // Expected cursor results that are not taken from the OxMouseCursors names.
    constexpr int arrow = -1, draggingHand = -2;
}

TEST_F (HitTesting, WhatLiesUnderEachPointAndTheCursorShownThere)
{
    // One point and the state expected after it. A row names at most one of module, pin and
    // connection, because the search settles on a single object.
    struct Case
    {
        const char* what;
        juce::Point<float> p;
        VOXE::Module* module;
        VOXE::Pin* pin;
        VOXE::Connection* connection;
        bool centre;
        int cursor;
    };

    // Pins win over boxes and curves, within less than 15 px: (77.1, 54) is 14.9 from the pin at
    // (92, 54), (77, 54) is 15. At (92, 63) audio 1 is 3 px away, audio 0 is 9. (104, 54) is
    // inside A's box but 12 px from a pin, while (108.5, 70) is about 17 from the nearest. A node
    // splits at half its width of 25: the input node at x 22.5, the output node at 812.5. Input
    // pins with a connection arriving show draggingHand.
    const Case cases[] =
    {
        { "14.9 px from a pin",                     { 77.1f, 54 },   nullptr, a->audioIn(),   nullptr, false, OxMouseCursors::handPoint },
        { "15 px from a pin",                       { 77, 54 },      nullptr, nullptr,        nullptr, false, arrow },
        { "nearer of two pins",                     { 92, 63 },      nullptr, a->audioIn (1), nullptr, false, draggingHand },
        { "tie: the first input",                   { 92, 60 },      nullptr, a->audioIn(),   nullptr, false, OxMouseCursors::handPoint },
        { "tie: audio before events",               { 92, 72 },      nullptr, a->audioIn (1), nullptr, false, draggingHand },
        { "box's left strip: the pin",              { 104, 54 },     nullptr, a->audioIn(),   nullptr, false, OxMouseCursors::handPoint },
        { "inside the box",                         { 108.5f, 70 },  a,       nullptr,        nullptr, false, OxMouseCursors::move },
        { "box's right strip: the pin",             { 196, 78 },     nullptr, a->automationOut(), nullptr, false, OxMouseCursors::handPoint },
        { "a pin on a connection's start",          { 215, 54.1f },  nullptr, a->audioOut(),  nullptr, false, OxMouseCursors::handPoint },
        { "input pin with a connection arriving",   { 208, 204 },    nullptr, e->audioIn(),   nullptr, false, draggingHand },
        { "4.9 px from an events curve's middle",   { 300, 180.1f }, nullptr, nullptr,        eventsToF, false, OxMouseCursors::handPoint },
        { "5 px from an events curve's middle",     { 300, 180 },    nullptr, nullptr,        nullptr, false, arrow },
        { "an audio connection's gain circle",      { 300, 104 },    nullptr, nullptr,        audioToC, true, OxMouseCursors::upDownResizeLow },
        { "same x: audio, on the gain circle",      { 208, 129 },    nullptr, nullptr,        audioStraightDown, true, OxMouseCursors::upDownResizeLow },
        { "same x: audio, off the circle",          { 208, 110 },    nullptr, nullptr,        nullptr, false, arrow },
        { "same x: events, at the middle",          { 208, 141 },    nullptr, nullptr,        nullptr, false, arrow },
        { "from an input node, on its circle",      { 61, 40.5f },   nullptr, nullptr,        fromInputNode, true, OxMouseCursors::upDownResizeLow },
        { "input node, outer half",                 { 20, 15 },      nullptr, audioInNode,    nullptr, false, OxMouseCursors::move },
        { "input node, inner half",                 { 25, 15 },      nullptr, audioInNode,    nullptr, false, OxMouseCursors::handPoint },
        { "input node's margin",                    { -4.9f, 15 },   nullptr, audioInNode,    nullptr, false, OxMouseCursors::move },
        { "two nodes' margins: the later list",     { 20, 25 },      nullptr, eventsInNode,   nullptr, false, OxMouseCursors::move },
        { "output node, outer half",                { 815, 15 },     nullptr, audioOutNode,   nullptr, false, OxMouseCursors::move },
        { "output node, inner half, fed",           { 810, 15 },     nullptr, audioOutNode,   nullptr, false, draggingHand },
        { "nothing",                                { 600, 500 },    nullptr, nullptr,        nullptr, false, arrow },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.what);
        // Stores what is hovered; the getters below and the cursor choice read that state, so this
        // call comes first.
        view().computeMouseOverStuff (row.p);

        EXPECT_EQ (view().getHoveredModule(), row.module);
        EXPECT_EQ (view().getHoveredPin(), row.pin);
        EXPECT_EQ (view().getHoveredConnection(), row.connection);
        EXPECT_EQ (view().isMouseOverConnectionCentre(), row.centre);
        // The x is passed as well because the two halves of a node show different cursors.
        EXPECT_EQ (view().getAppropriateMouseCursorIndex ((int) row.p.x), row.cursor);
    }
}

TEST_F (HitTesting, ConnectionsAreFoundOnlyWithinTheirCurvesHorizontalSpan)
{
    // The search itself, without pins in the way: a curve is hit from its start x up to,
    // not including, its end x.
    bool centre = true;
    // The start point itself counts. The flag went in as true, so the next check proves that the
    // search writes it even when the hit is off the centre.
    EXPECT_EQ (view().determineMouseOverConnection ({ 208, 66 }, centre), eventsToF);
    EXPECT_FALSE (centre);
    EXPECT_EQ (view().determineMouseOverConnection ({ 207.9f, 66 }, centre), nullptr);
    EXPECT_EQ (view().determineMouseOverConnection ({ 392, 304 }, centre), nullptr);

    // At x 300, halfway along, the curve is halfway down too: (66 + 304) / 2 = 185. Swapping the
    // ends must not change the distance.
    const juce::Line<float> curve ({ 208, 66 }, { 392, 304 });
    EXPECT_FLOAT_EQ (AudioGraphView::distanceFromCurve ({ 300, 185 }, curve), 0.0f);
    EXPECT_FLOAT_EQ (AudioGraphView::distanceFromCurve ({ 300, 185 }, curve.reversed()), 0.0f);
    // The point lies on this vertical line, yet the distance is 1000: with no horizontal span
    // there is no curve to measure. Vertical connections are thus hit on their gain circle alone.
    EXPECT_EQ (AudioGraphView::distanceFromCurve ({ 208, 100 }, { { 208, 0 }, { 208, 200 } }), 1000.0f);
}

TEST_F (HitTesting, PinsOfOneModuleAreNeverConnectedButAGraphsInputMayFeedItsOutput)
{
    EXPECT_FALSE (view().canConnectPins (a->audioOut(), a->audioIn(), true));
    // SetUp has already connected these two pins. With true the pair is refused, with false it is
    // accepted.
    EXPECT_FALSE (view().canConnectPins (a->audioOut(), c->audioIn(), true));
    EXPECT_TRUE (view().canConnectPins (a->audioOut(), c->audioIn(), false));
    // Both nodes belong to the root graph itself, yet they are not refused as two pins of one
    // module.
    EXPECT_TRUE (view().canConnectPins (audioInNode, audioOutNode, true));
    EXPECT_FALSE (view().canConnectPins (audioInNode, nullptr, true));
}

TEST_F (HitTesting, TheRubberBandSpansFromTheDragStartEitherWay)
{
    // The drag goes left and down, so the start is the right edge: x runs from 10 to 50 and y from
    // 40 to 60, which gives a width of 40 and a height of 20.
    view().beginDrag (AudioGraphView::modeRubberBand, { 50, 40 });
    view().mouseDragInternal ({ 10, 60 }, {});
    EXPECT_EQ (view().getMouseSelectionRect(), juce::Rectangle<float> (10, 40, 40, 20));
    view().endDrag();
}

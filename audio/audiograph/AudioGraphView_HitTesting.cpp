// What lies under the pointer: a module's box, the nearest pin within the snap distance,
// a node of the shown graph, or a connection's curve or gain circle; and the cursor
// that tells the user what a press there would do.

#include "audio/audiograph/AudioGraphView.h"

#include "gui/mousecursors/OxMouseCursors.h"

#include <cmath>

namespace
{
    // Taken off both sides: a box from x = 100 to 200 counts as hit only from 108 to 192.
    constexpr float moduleSideInset = 8.0f;
    // Hit-tested as a rectangle of this size, so its corners count as well.
    constexpr float gainCircleWidth = 26.0f, gainCircleHeight = 14.0f;
    constexpr float curvePickDistance = 5.0f;
    constexpr float curveExponent = 2.225f;
    // Far above curvePickDistance, so a point reported at this distance is never a hit.
    constexpr float offCurveDistance = 1000.0f;

    // These two values are no entries of OxMouseCursors. setAppropriateMouseCursor must handle
    // them before it casts the index to that type.
    constexpr int normalArrowCursor = -1;
    constexpr int draggingHandCursor = -2;

    // The order matters: the hit test numbers a module's pins through the types in this sequence
    // and passes that number to getPinPosition.
    constexpr VOXE::MediaType mediaTypes[] = { VOXE::Audio, VOXE::Events, VOXE::Automation };
    constexpr VOXE::Direction directions[] = { VOXE::In, VOXE::Out };

    juce::Rectangle<float> boundsOf (const VOXE::GraphObject& object) noexcept
    {
        float x, y, w, h;
        object.getBounds (x, y, w, h);
        return { x, y, w, h };
    }

    /** Calls f for each outgoing connection of the pin or module, in order, until it returns true. */
    template <typename Owner, typename Function>
    VOXE::Connection* findOutgoing (const Owner& owner, Function&& f)
    {
        // Returns the first connection f accepts, or null. As the search stops right there,
        // whatever f wrote on its last call belongs to the connection returned.
        auto** connections = owner.getConnections (VOXE::Out);
        const auto count = owner.getNumConnections (VOXE::Out);

        for (unsigned i = 0; i < count; ++i)
            if (f (*connections[i]))
                return connections[i];

        return nullptr;
    }
}

//==============================================================================
void AudioGraphView::computeMouseOverStuff (juce::Point<float> p)
{
    // Modules and pins take precedence over connections. hoveredConnection and
    // mouseOverConnectionCentre are set together, so the flag is not left true without a
    // connection.
    determineMouseOverModuleOrPin (p, hoveredModule, hoveredPin);

    if (hoveredModule != nullptr || hoveredPin != nullptr)
    {
        hoveredConnection = nullptr;
        mouseOverConnectionCentre = false;
    }
    else
    {
        hoveredConnection = determineMouseOverConnection (p, mouseOverConnectionCentre);
    }
}

// Sets at most one of module and pin. A module's box beats a pin, the closest module pin beats the
// graph's nodes, and both results are null when nothing is near.
void AudioGraphView::determineMouseOverModuleOrPin (juce::Point<float> p, VOXE::Module*& module, VOXE::Pin*& pin) const
{
    module = nullptr;
    pin = nullptr;

    if (audioGraph == nullptr)
        return;

    // Starts at the snap distance and shrinks with every closer pin, across all modules. A pin at
    // exactly the snap distance is not taken.
    auto best = (float) snapDistance;

    for (unsigned i = 0; i < audioGraph->getNumModules(); ++i)
    {
        auto* candidate = audioGraph->getModule (i);

        // The outer strips of a box belong to its pins, which sit just outside it.
        if (boundsOf (*candidate).reduced (moduleSideInset, 0.0f).contains (p))
        {
            module = candidate;
            // Drops a pin that an earlier module may have offered, since lying inside a box
            // settles the matter.
            pin = nullptr;
            return;
        }

        for (auto direction : directions)
        {
            // Counts on through the media types but starts again for each direction. With two
            // audio pins and one event pin, the first automation pin has index 3.
            unsigned index = 0;

            for (auto type : mediaTypes)
            {
                auto** pins = candidate->getPins (direction, type);

                for (unsigned j = 0; j < candidate->getNumPins (direction, type); ++j, ++index)
                {
                    const auto distance = distanceFromTo (getPinPosition (candidate, direction, index), p);

                    if (distance < best)
                    {
                        best = distance;
                        pin = pins[j];
                    }
                }
            }
        }
    }

    if (pin != nullptr)
        return;

    const auto margin = (float) snapDistance;

    for (auto direction : directions)
    {
        for (auto type : mediaTypes)
        {
            auto** nodes = audioGraph->getPins (direction, type);

            for (unsigned j = 0; j < audioGraph->getNumPins (direction, type); ++j)
            {
                // The reach is wider to the sides than above and below: a snap distance of 12
                // would add 12 at the left and right but 6 at the top and bottom.
                if (boundsOf (*nodes[j]).expanded (margin, margin * 0.5f).contains (p))
                {
                    pin = nodes[j];
                    // Leaves only the innermost loop. If nodes of different types or directions
                    // overlap here, the last group searched wins.
                    break;
                }
            }
        }
    }
}

// Looks for each connection at its source, which is either an In node of the graph or an output of
// a module. The first hit is returned, so the graph's nodes come before the modules.
VOXE::Connection* AudioGraphView::determineMouseOverConnection (juce::Point<float> p, bool& overCentre) const
{
    overCentre = false;

    if (audioGraph == nullptr)
        return nullptr;

    // Written by each test through the reference the lambda holds. It is copied to overCentre only
    // on a hit, so a miss leaves the caller with false.
    bool centre = false;
    auto isUnderPoint = [&] (const VOXE::Connection& connection) { return checkMouseOverConnection (connection, p, centre); };

    for (auto type : mediaTypes)
    {
        auto** nodes = audioGraph->getPins (VOXE::In, type);

        for (unsigned j = 0; j < audioGraph->getNumPins (VOXE::In, type); ++j)
        {
            if (auto* hit = findOutgoing (*nodes[j], isUnderPoint))
            {
                overCentre = centre;
                return hit;
            }
        }
    }

    for (unsigned i = 0; i < audioGraph->getNumModules(); ++i)
    {
        if (auto* hit = findOutgoing (*audioGraph->getModule (i), isUnderPoint))
        {
            overCentre = centre;
            return hit;
        }
    }

    return nullptr;
}

bool AudioGraphView::checkMouseOverConnection (const VOXE::Connection& connection, juce::Point<float> p, bool& overCentre) const
{
    const auto a = getPinPosition (connection.getSourcePin());
    const auto b = getPinPosition (connection.getDestinationPin());

    // Centred on the midpoint between the pins. For pins at (100, 50) and (200, 90) that is (150,
    // 70), and the area runs from 137 to 163 across and from 63 to 77 down.
    const juce::Rectangle<float> gainCircle ((a.x + b.x - gainCircleWidth) * 0.5f, (a.y + b.y - gainCircleHeight) * 0.5f,
                                             gainCircleWidth, gainCircleHeight);

    // Only audio connections have a gain to drag. For the other types the middle counts as an
    // ordinary part of the curve.
    overCentre = connection.getMediaType() == VOXE::Audio && gainCircle.contains (p);
    return overCentre || distanceFromCurve (p, { a, b }) < curvePickDistance;
}

// Measures straight up or down at the pointer's x, not to the nearest point of the curve. On a
// steep stretch the pointer must therefore be closer to it than the limit suggests.
float AudioGraphView::distanceFromCurve (juce::Point<float> p, juce::Line<float> curve) noexcept
{
    auto start = curve.getStart();
    auto end = curve.getEnd();

    // Puts the left end first so that t runs from 0 to 1. The height may be negative, which the
    // formula handles as it stands.
    if (start.x > end.x)
        std::swap (start, end);

    const auto w = end.x - start.x;
    const auto h = end.y - start.y;

    // Also keeps the division below from having a zero width.
    if (w == 0.0f || p.x < start.x || p.x >= end.x)
        return offCurveDistance;

    // Close to the cubic along which connections are drawn: flat at both ends, steepest
    // in the middle, f running from 0 to 2.
    const auto t = (p.x - start.x) / w;
    // The halves mirror each other and meet at f = 1. For a curve from (0, 0) to (100, 100), x =
    // 25 gives f of about 0.21 and y of about 10.7, x = 50 gives y = 50, and x = 75 gives about
    // 89.3.
    const auto f = t < 0.5f ? std::pow (2.0f * t, curveExponent)
                            : 2.0f - std::pow (2.0f - 2.0f * t, curveExponent);

    return distanceFromTo (p, { p.x, start.y + f * 0.5f * h });
}

float AudioGraphView::distanceFromTo (juce::Point<float> a, juce::Point<float> b) noexcept
{
    const auto dx = b.x - a.x;
    const auto dy = b.y - a.y;
    return std::sqrt (dx * dx + dy * dy);
}

//==============================================================================
bool AudioGraphView::shouldMovePin (const VOXE::Pin* pin, int x) const
{
    // Only the shown graph's own nodes can be moved. A module's pins go with their module.
    if (pin == nullptr || audioGraph == nullptr || pin->getParentModule() != audioGraph)
        return false;

    // A node is moved by the half away from the side its connections attach to.
    const auto bounds = boundsOf (*pin);
    const auto middle = bounds.getX() + bounds.getWidth() * 0.5f;

    // With bounds from 20 to 80 the middle is 50: an Out node moves for x above 50, an In node for
    // x below it. In the other half, or exactly at the middle, a press handles connections
    // instead.
    return pin->getDirection() == VOXE::Out ? (float) x > middle : (float) x < middle;
}

bool AudioGraphView::canConnectPins (VOXE::Pin* a, VOXE::Pin* b, bool refuseDuplicates) const
{
    if (a == nullptr || b == nullptr)
        return false;

    auto* module = a->getParentModule();

    // Refuses to join two pins of one module in the shown graph. The graph's own nodes also share
    // a parent, but that is the graph itself, so an input node may still go on to the check below.
    if (module != nullptr && module == b->getParentModule() && module->getParentGraph() == audioGraph)
        return false;

    return a->canConnectTo (*b, refuseDuplicates);
}

juce::Rectangle<float> AudioGraphView::getMouseSelectionRect() const noexcept
{
    // The rectangle is built from two opposite corners in either order, so a band drawn up or to
    // the left works too.
    return { dragStartPosition, dragCurrentPosition };
}

//==============================================================================
int AudioGraphView::getAppropriateMouseCursorIndex (int x) const
{
    // Safe to ask first, because computeMouseOverStuff clears the connection whenever a module or
    // pin is hit.
    if (hoveredConnection != nullptr)
        return mouseOverConnectionCentre ? OxMouseCursors::upDownResizeLow : OxMouseCursors::handPoint;

    if (hoveredPin != nullptr)
    {
        // The tests here mirror those in pressWithLeftButton. Change both together, or the cursor
        // will announce something other than what the press does.
        if (shouldMovePin (hoveredPin, x))
            return OxMouseCursors::move;

        const bool isNode = hoveredPin->getParentModule() == audioGraph;
        const bool receivesConnections = isNode ? hoveredPin->getDirection() == VOXE::Out
                                                : hoveredPin->getDirection() == VOXE::In;

        // A connection can be lifted off a pin it arrives at.
        if (receivesConnections && hoveredPin->getNumConnections (VOXE::In) > 0)
            return draggingHandCursor;

        // Nothing to lift here, so a press would draw a new connection.
        return OxMouseCursors::handPoint;
    }

    if (hoveredModule != nullptr)
        return OxMouseCursors::move;

    return normalArrowCursor;
}

void AudioGraphView::setAppropriateMouseCursor (int x, int)
{
    const auto index = getAppropriateMouseCursorIndex (x);

    if (index == normalArrowCursor)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else if (index == draggingHandCursor)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (oxGetCursor ((OxMouseCursors::MouseCursorIndex) index));
}

//==============================================================================
void AudioGraphView::forgetStateOfShownGraph() noexcept
{
    // Drops every pointer into the graph without following any, so it can run when the objects are
    // already gone.
    selectedGraphObjects.clearQuick();
    previousSelection.clearQuick();
    selectedObjectsStartX.clearQuick();
    selectedObjectsStartY.clearQuick();
    hoveredModule = nullptr;
    hoveredPin = nullptr;
    hoveredConnection = nullptr;
    mouseOverConnectionCentre = false;
    dragSourcePin = nullptr;
    connectionBeingMoved = nullptr;
    moduleBeingRenamed = nullptr;
    // With no mode running, gestureLostWhatItHolds returns false whatever the gesture flags say,
    // so they can stay as they are.
    dragMode = modeNone;
}

namespace
{
    /** Whether the address is one of the shown graph's modules; never dereferenced. */
    bool isModuleOf (const VOXE::Graph& graph, const VOXE::Module* module) noexcept
    {
        return graph.indexOfModule (module) >= 0;
    }

    template <typename Function>
    bool anyPinOf (const VOXE::Module& module, Function&& f)
    {
        for (auto direction : directions)
            for (auto type : mediaTypes)
            {
                auto** pins = module.getPins (direction, type);

                for (unsigned j = 0; j < module.getNumPins (direction, type); ++j)
                    if (f (*pins[j]))
                        return true;
            }

        return false;
    }

    /** Whether the address is a node of the graph or a pin of one of its modules. */
    bool isPinOf (const VOXE::Graph& graph, const VOXE::Pin* pin)
    {
        auto isThePin = [pin] (const VOXE::Pin& candidate) { return &candidate == pin; };

        // A graph is itself a module, so its own nodes are found in the same way as a module's
        // pins.
        if (anyPinOf (graph, isThePin))
            return true;

        for (unsigned i = 0; i < graph.getNumModules(); ++i)
            if (anyPinOf (*graph.getModule (i), isThePin))
                return true;

        return false;
    }

    /** Whether the address is one of the graph's modules or one of its own nodes. */
    bool isSelectableObjectOf (const VOXE::Graph& graph, const VOXE::GraphObject* object)
    {
        // Compared as GraphObject pointers, the type in which the selection arrays hold both
        // modules and nodes.
        for (unsigned i = 0; i < graph.getNumModules(); ++i)
            if (static_cast<const VOXE::GraphObject*> (graph.getModule (i)) == object)
                return true;

        return anyPinOf (graph, [object] (const VOXE::Pin& node) { return static_cast<const VOXE::GraphObject*> (&node) == object; });
    }

    /** Drops the objects that are not the graph's, and the entries at the same places
        of the arrays that run alongside. */
    void keepOnlyObjectsOf (const VOXE::Graph& graph, juce::Array<VOXE::GraphObject*>& objects,
                            std::initializer_list<juce::Array<float>*> alongside = {})
    {
        // Runs backwards, so a removal shifts only entries that have already been checked.
        for (int i = objects.size(); --i >= 0;)
        {
            if (isSelectableObjectOf (graph, objects.getUnchecked (i)))
                continue;

            objects.remove (i);

            // Keeps the arrays in step: if the second of three objects has gone, index 1 leaves
            // every array and the third object still has its own start position.
            for (auto* values : alongside)
                values->remove (i);
        }
    }

    /** Whether the address is a connection the graph shows: one leaving its input nodes or its modules. */
    bool isConnectionOf (const VOXE::Graph& graph, const VOXE::Connection* connection)
    {
        // Searches the same places as determineMouseOverConnection, so whatever can be hovered is
        // also found here.
        auto isTheConnection = [connection] (const VOXE::Connection& candidate) { return &candidate == connection; };

        for (auto type : mediaTypes)
        {
            auto** nodes = graph.getPins (VOXE::In, type);

            for (unsigned j = 0; j < graph.getNumPins (VOXE::In, type); ++j)
                if (findOutgoing (*nodes[j], isTheConnection) != nullptr)
                    return true;
        }

        for (unsigned i = 0; i < graph.getNumModules(); ++i)
            if (findOutgoing (*graph.getModule (i), isTheConnection) != nullptr)
                return true;

        return false;
    }
}

// Clears each held pointer whose object the shown graph no longer contains, and keeps the rest, so
// a gesture on surviving objects can go on. dragMode and the gesture flags stay, which lets
// gestureLostWhatItHolds notice the loss afterwards.
void AudioGraphView::forgetObjectsNoLongerShown()
{
    if (audioGraph == nullptr)
    {
        forgetStateOfShownGraph();
        return;
    }

    // Compared by address only: what has gone may already be freed.
    const auto& graph = *audioGraph;

    if (hoveredModule != nullptr && ! isModuleOf (graph, hoveredModule))
        hoveredModule = nullptr;

    if (moduleBeingRenamed != nullptr && ! isModuleOf (graph, moduleBeingRenamed))
        moduleBeingRenamed = nullptr;

    if (hoveredPin != nullptr && ! isPinOf (graph, hoveredPin))
        hoveredPin = nullptr;

    if (dragSourcePin != nullptr && ! isPinOf (graph, dragSourcePin))
        dragSourcePin = nullptr;

    if (hoveredConnection != nullptr && ! isConnectionOf (graph, hoveredConnection))
    {
        hoveredConnection = nullptr;
        // The flag describes the hovered connection and means nothing once that has gone.
        mouseOverConnectionCentre = false;
    }

    if (connectionBeingMoved != nullptr && ! isConnectionOf (graph, connectionBeingMoved))
        connectionBeingMoved = nullptr;

    // The start positions shrink with the selection, since a move step passes all three arrays
    // with one count.
    keepOnlyObjectsOf (graph, selectedGraphObjects, { &selectedObjectsStartX, &selectedObjectsStartY });
    // Has no arrays alongside, but must be cleared of gone objects too: the rubber band calls
    // setSelected on every entry.
    keepOnlyObjectsOf (graph, previousSelection);
}

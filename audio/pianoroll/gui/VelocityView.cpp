/*
 * Draws a row of velocity knobs in step with the note grid and turns pointer movement over them
 * into velocity edits. Painting takes its time mapping, colours and notes from the grid on each
 * pass, while the knob images are rendered once at construction. The pointer handlers share
 * eventUnderMouse, which drawing reads to highlight a knob, and a press must hit a knob before a
 * drag changes anything. The edit itself applies to the grid's selection, not to eventUnderMouse.
 * The side panel takes its guide lines from the lane's size.
 */
#include "audio/pianoroll/gui/VelocityView.h"

#include "audio/env/gui/EnvComponent.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/PianoRollEventList_UndoableActions.h"
#include "audio/pianoroll/gui/PianoRollView.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "misc/nativeUtils.h"

#include <cmath>

//==============================================================================
VelocityView::VelocityView (PianoRollView* gridToShow) : grid (gridToShow)
{
    setOpaque (true);
    setMouseCursor (oxGetCursor (OxMouseCursors::crayon));
    createImages();
}

VelocityView::~VelocityView() = default;

void VelocityView::createImages()
{
    if (grid == nullptr)
        return;

    const auto background = grid->getColour (PianoRollView::backgroundColourId);
    const auto note = grid->getColour (PianoRollView::noteColourId);
    const auto selected = grid->getColour (PianoRollView::selectedNoteColourId);

    createImage (knobImages[plainKnob], note, background);
    createImage (knobImages[selectedKnob], selected, background);
    createImage (knobImages[highlightedKnob], note.contrasting (0.25f), background);
    createImage (knobImages[selectedHighlightedKnob], selected.contrasting (0.25f), background);
}

void VelocityView::createImage (juce::Image& image, juce::Colour outline, juce::Colour fill)
{
    // At scale 1 the image is 9 pixels wide with its centre at 4.5; radius 3 plus half the 2 pixel
    // outline reaches 4, so the ring stays inside. At scale 2 every measure doubles.
    const int s = getIsRetina() ? 2 : 1;
    image = juce::Image (juce::Image::ARGB, 9 * s, 9 * s, true);

    const float centre = (float) image.getWidth() / 2.0f, radius = 3.0f * (float) s;
    const juce::Rectangle<float> circle (centre - radius, centre - radius, 2.0f * radius, 2.0f * radius);

    juce::Graphics g (image);
    g.setColour (fill);
    g.fillEllipse (circle);
    g.setColour (outline);
    g.drawEllipse (circle, 2.0f * (float) s);
}

//==============================================================================
void VelocityView::paint (juce::Graphics& g)
{
    if (grid == nullptr)
        return;

    // The lane is opaque, so nothing behind it gets painted: the background has to come first,
    // with the lines and notes over it.
    grid->drawBackground (g);
    grid->drawHorizontalGrid (g, getHeight());
    drawVerticalGrid (g);

    if (grid->getMidiEventList() != nullptr)
        drawVelocities (g);
}

void VelocityView::drawGuideLines (juce::Graphics& g, int width, int laneHeight)
{
    // Multiplying before dividing keeps the rounding small: a height of 50 gives lines at 12, 25
    // and 37, where 50 / 4 taken first would give 12, 24 and 36.
    for (int i = 1; i <= 3; ++i)
        g.fillRect (0, i * laneHeight / 4, width, 1);
}

void VelocityView::drawVerticalGrid (juce::Graphics& g)
{
    g.setColour (grid->getColour (PianoRollView::rowLineColourId));
    drawGuideLines (g, getWidth(), getHeight());
}

void VelocityView::drawVelocities (juce::Graphics& g)
{
    auto* list = grid->getMidiEventList();
    const auto clip = g.getClipBounds();
    const float h = (float) getHeight();
    const auto background = grid->getColour (PianoRollView::backgroundColourId);
    // What a knob reaches beside its stalk.
    const int knobMargin = knobImages[plainKnob].getWidth();

    for (int i = 0; i < list->getNumEvents(); ++i)
    {
        const auto* note = list->getEvent (i);

        if (! note->isNoteEvent())
            continue;

        const int x1 = EnvComponent::toPixel (grid->beatToX (note->timestamp.toDouble()));

        // In start order: the rest start right of the clip too.
        if (x1 - knobMargin >= clip.getRight())
            break;

        const int x2 = EnvComponent::toPixel (grid->beatToX (note->getEnd().toDouble()));

        // A note left of the clip is skipped, but the loop goes on, because a later one may reach
        // in. With a margin of 9 and a clip from 100, a note from 10 to 200 is drawn for its bar,
        // one from 10 to 50 is not.
        if (juce::jmax (x1 + knobMargin, x2) < clip.getX())
            continue;

        const bool underPointer = note == eventUnderMouse;
        auto colour = grid->getColour (note->selected ? PianoRollView::selectedNoteColourId : PianoRollView::noteColourId);

        if (underPointer)
            colour = colour.contrasting (0.25f);

        // Has to match the order of KnobImage: a selected note under the pointer gives 1 + 2 = 3,
        // selectedHighlightedKnob.
        const int image = (note->selected ? 1 : 0) + (underPointer ? 2 : 0);
        drawVelocity (g, x1, h * PianoRollView::limitVelocity (note->onVelocity), x2 - x1, colour, background,
                      knobImages[image]);
    }
}

void VelocityView::drawVelocity (juce::Graphics& g, int x, float height, int width, juce::Colour colour,
                                 juce::Colour /*backgroundColour: the knob images carry it*/, const juce::Image& knob)
{
    auto* renderer = dynamic_cast<OxRenderer*> (&g.getInternalContext());

    if (renderer == nullptr)
        return;

    renderer->prepare();

    const float h = (float) getHeight();
    const float y = h - height;

    g.setColour (colour);

    // The stalk starts below the knob's centre by its radius. In a lane 80 high, a height of 20
    // puts the centre at 60 and the stalk from 63 down over 17 pixels; a height of 3 or less
    // leaves no stalk.
    if (y + 3.0f < h)
    {
        const int stalkTop = (int) (y + 3.0f);
        renderer->fillRectFast (x - 1, stalkTop, 4, (int) (h - (y + 3.0f)));
    }

    int half = knob.getWidth() / 2;

    // Positions are in component units, not image pixels: the 18 pixel image gives 9, then 4, the
    // same offset as the 9 pixel one.
    if (getIsRetina())
        half /= 2;

    renderer->drawImageOnRGB (knob, x - half, (int) (y - (float) half));

    // The bar starts 3 to the right of the note's start and still ends at the note's end, so a
    // note no wider than 3 has none.
    if (width > 3)
    {
        renderer->prepare();
        g.setColour (colour);
        renderer->fillRectFast (x + 3, (int) y, width - 3, 2);
    }
}

//==============================================================================
void VelocityView::determineEventUnderMouse (int x, int y)
{
    // Cleared first, so that a missing list or a pointer far from every knob leaves null.
    eventUnderMouse = nullptr;

    auto* list = grid != nullptr ? grid->getMidiEventList() : nullptr;

    if (list == nullptr)
        return;

    const float h = (float) getHeight();
    float nearest = 10000000.0f;

    for (int i = 0; i < list->getNumEvents(); ++i)
    {
        auto* note = list->getEvent (i);
        const float dx = (float) grid->beatToX (note->timestamp.toDouble()) - (float) x;
        const float dy = h * (1.0f - PianoRollView::limitVelocity (note->onVelocity)) - (float) y;
        const float distance = std::sqrt (dx * dx + dy * dy);

        // Both comparisons are strict: of equally near knobs the earliest in the list wins, and
        // one exactly 40 away, say 24 across and 32 down, is out of reach.
        if (distance < nearest && distance < knobReach)
        {
            nearest = distance;
            eventUnderMouse = note;
        }
    }
}

void VelocityView::mouseMove (const juce::MouseEvent& e)
{
    const auto* previous = eventUnderMouse;
    determineEventUnderMouse (e.x, e.y);

    // Repaints only when the highlight passes to another note, not on every pointer move.
    if (eventUnderMouse != previous && grid != nullptr)
    {
        grid->setVelocityEventUnderMouse (eventUnderMouse);
        repaint();
    }
}

void VelocityView::mouseExit (const juce::MouseEvent&)
{
    eventUnderMouse = nullptr;

    if (grid != nullptr)
        grid->setVelocityEventUnderMouse (nullptr);

    repaint();
}

void VelocityView::mouseDown (const juce::MouseEvent& e)
{
    determineEventUnderMouse (e.x, e.y);
    // Remembered for the whole gesture: a press that misses every knob makes mouseDrag ignore the
    // movement that follows.
    dragging = eventUnderMouse != nullptr;

    if (grid == nullptr)
        return;

    // Has to come before any drag step, since mouseDrag edits whatever the grid has selected by
    // then.
    grid->selectEvent (eventUnderMouse, e.mods.isCommandDown(), true);

    if (auto* undoManager = grid->getUndoManager())
        undoManager->beginNewTransaction ("Change Velocity");

    repaintGridAndLane();
}

void VelocityView::mouseDrag (const juce::MouseEvent& e)
{
    auto* list = grid != nullptr ? grid->getMidiEventList() : nullptr;

    if (! dragging || list == nullptr || getHeight() <= 0)
        return;

    // The pointer's height sets the velocity directly, without keeping the distance at which the
    // knob was grabbed. In a lane 80 high, y = 20 gives 0.75; above the top it stays at 1, and at
    // the bottom or below at lowestVelocity.
    const float velocity = juce::jlimit (lowestVelocity, 1.0f, 1.0f - (float) e.y / (float) getHeight());

    // Every step is made from the same selected copies, so the steps merge into one.
    grid->performEdit (new UndoableAction_PianoRollEventList_Set_Events_Velocity (list, grid->getSelectedEvents(), velocity));
    grid->setNewNoteVelocity (velocity);
    repaintGridAndLane();
}

void VelocityView::repaintGridAndLane()
{
    // No null check here: both callers return early without a grid.
    grid->repaint();
    repaint();
}

//==============================================================================
VelocityViewSideComponent::VelocityViewSideComponent (VelocityView* laneToFollow) : lane (laneToFollow)
{
    colours.initFrom (*this);
}

VelocityViewSideComponent::~VelocityViewSideComponent() = default;

void VelocityViewSideComponent::lookAndFeelChanged()
{
    // paint() reads this stored set, so it is refreshed before the repaint.
    colours.update (*this);
    repaint();
}

void VelocityViewSideComponent::paint (juce::Graphics& g)
{
    colours.paint (g, getWidth(), getHeight());

    if (lane != nullptr)
    {
        g.setColour (colours.innerBorder);
        // Uses the lane's height rather than the panel's own, so the lines fall at the same
        // offsets as in the lane. They take the colour set just before.
        VelocityView::drawGuideLines (g, lane->getWidth(), lane->getHeight());
    }
}

/*
 * Draws a note grid from an event list and keeps the short queue of MIDI messages that lets notes
 * be heard. The mapping functions turn beats and note numbers into pixels and back from the one
 * visible range that setViewRange() sets, so drawing and pointer positions agree. The view listens
 * to its list: a change repaints it and tells the window, a removal trims the selection, and the
 * list's end drops the pointers to it. Audition messages are queued under a lock and handed over
 * by collectMidiEvents(), which skips its turn instead of waiting for that lock.
 */
#include "audio/pianoroll/gui/PianoRollView.h"

#include "audio/env/gui/EnvComponent.h"
#include "audio/pianoroll/PianoRollEventList.h"
#include "audio/pianoroll/gui/PianoRollComponent.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "gui/look_and_feel/VOLookAndFeel.h"
#include "misc/utils.h"

#include <cmath>

namespace
{
    /** The application's greys 0 .. 6, for a look-and-feel that has none of its own. */
    const juce::uint32 defaultGreys[] = { 0xff000000, 0xff262626, 0xff4d4d4d, 0xff595959,
                                          0xffc6c6c6, 0xffeaeaea, 0xffffffff };

    const juce::Colour rubberBandOutline { 255, 184, 112 };

    int toPixel (double position) noexcept
    {
        return EnvComponent::toPixel (position);
    }
}

// Takes a position back to the grid line at or before it: with a grid of 100 ticks, 250 becomes
// 200. A grid of zero ticks means no quantizing and also must not reach the remainder below.
Timestamp getPositionQuantized (Timestamp position, Timestamp grid) noexcept
{
    if (grid.getTicks() == 0)
        return position;

    return position - (position % grid);
}

//==============================================================================
juce::Colour PianoRollView::findGrey (const juce::Component& component, int id)
{
    // Asked first because a JUCE look-and-feel asserts and gives black for a colour id it does not
    // know.
    if (component.isColourSpecified (id) || component.getLookAndFeel().isColourSpecified (id))
        return component.findColour (id);

    // Ids outside the table take its nearest end, so 9 gives the last grey.
    return juce::Colour (defaultGreys[juce::jlimit (0, (int) std::size (defaultGreys) - 1, id)]);
}

PianoRollView::PianoRollView (PianoRollComponent* owner, UndoManagerEx* undoManagerToUse)
    : window (owner),
      undoManager (undoManagerToUse),
      editingEnvelopeView (std::make_unique<EnvComponent> (undoManagerToUse)),
      drawingEnvelopeView (std::make_unique<EnvComponent> (nullptr))
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);

    // Room for the queue is reserved up front. queueAuditionMessage() keeps to this number of
    // messages and refuses any longer than three bytes.
    auditionBuffer.ensureSize ((size_t) maxAuditionMessages * bytesPerAuditionMessage);

    for (auto* view : { editingEnvelopeView.get(), drawingEnvelopeView.get() })
    {
        view->setBorderSize (0);
        // Envelope values count in notes relative to the pitch of their note, see
        // drawNoteEnvelope().
        view->setEditableYRange (-128.0, 128.0);
        view->setEmbeddingComponent (this);
    }

    initColours();
}

PianoRollView::~PianoRollView()
{
    // Unregisters from the list, which would otherwise go on calling a deleted listener.
    setMidiEventList (nullptr);
}

//==============================================================================
double PianoRollView::beatToX (double beat) const noexcept
{
    // With beats 4 to 8 visible in 400 pixels, beat 5 lands at x = 100. Beats outside the range
    // give positions outside the view, which the drawing code relies on for clipping.
    return getWidth() * (beat - viewStartBeat) / (viewEndBeat - viewStartBeat);
}

double PianoRollView::xToBeat (double x) const noexcept
{
    return x / getWidth() * (viewEndBeat - viewStartBeat) + viewStartBeat;
}

double PianoRollView::noteToY (double note) const noexcept
{
    const double h = getHeight();
    // Pitches grow upwards, pixels downwards. With notes 36 to 60 visible in 240 pixels, a row is
    // 10 high: note 36 maps to y = 239 and note 37 to 229. The result is the lower edge of a
    // note's row; its upper edge is noteToY (note + 1).
    return (h - 1.0) - h * (note - viewBottomNote) / (viewTopNote - viewBottomNote);
}

double PianoRollView::yToNote (double y) const noexcept
{
    const double h = getHeight();
    return (h - 1.0 - y) / h * (viewTopNote - viewBottomNote) + viewBottomNote;
}

double PianoRollView::getNoteHeight() const noexcept
{
    return getHeight() / (viewTopNote - viewBottomNote);
}

void PianoRollView::mouseToCoords (int x, int y)
{
    pointerRow = toPixel (yToNote (y));
    pointerTime = Timestamp (xToBeat (x));
}

//==============================================================================
void PianoRollView::setMidiEventList (PianoRollEventList* list)
{
    // Setting the same list again must not register twice, and it keeps the highlight.
    if (list == eventList)
        return;

    if (eventList != nullptr)
        eventList->removeListener (this, false);

    eventList = list;
    // The highlight is a pointer to a note of the previous list, so it cannot outlive the change.
    highlightedNote = nullptr;
    lastClickedNoteId = -1;

    if (eventList != nullptr)
        eventList->addListener (this, false);

    repaint();
}

void PianoRollView::setViewRange (double startBeat, double endBeat, double bottomNote, double topNote)
{
    // Every mapping divides by these spans: a range that does not run forward is refused.
    const bool usable = std::isfinite (startBeat) && std::isfinite (endBeat) && endBeat > startBeat
                     && std::isfinite (bottomNote) && std::isfinite (topNote) && topNote > bottomNote;

    if (! usable)
        return;

    const bool changed = startBeat != viewStartBeat || endBeat != viewEndBeat
                      || bottomNote != viewBottomNote || topNote != viewTopNote;

    viewStartBeat = startBeat;
    viewEndBeat = endBeat;
    viewBottomNote = bottomNote;
    viewTopNote = topNote;

    // What is being dragged follows the view as it scrolls or zooms under the pointer. A
    // drag step may itself ask the window for a new range: it is not replayed again.
    const bool followsView = isMoving (dragState) || isResizing (dragState)
                          || dragState == dragLoopStart || dragState == dragLoopEnd;

    if (changed && followsView && isMouseButtonDown() && ! replayingDrag)
    {
        // A nested call made by the drag step still takes its new range and repaints; only the
        // replay is skipped. The setter restores the flag on leaving the block.
        const juce::ScopedValueSetter<bool> replaying (replayingDrag, true);
        simulateMouseDrag();
    }

    repaint();
}

juce::Rectangle<int> PianoRollView::setLocatorPos (Timestamp position)
{
    const int oldX = toPixel (beatToX (playPosition.toDouble()));
    const bool wentBack = position < playPosition;
    playPosition = position;
    const int newX = toPixel (beatToX (position.toDouble()));

    // The margins cover both the old and the new line. Moving from x = 100 to 103 repaints from 96
    // up to 108.
    const int w = getWidth(), h = getHeight();
    const int left = juce::jmax (0, oldX - 4);
    const int right = juce::jlimit (0, juce::jmax (0, w - 1), newX + 5);

    // After a jump back, as in a loop, the old and new lines lie far apart, so two pieces are
    // repainted: from the old line to the right edge, and from the left edge to the new line. The
    // returned area is then the whole view, as one narrow strip cannot describe both.
    if (wentBack)
    {
        repaint (left, 0, w - left, h);
        repaint (0, 0, right, h);
        return getLocalBounds();
    }

    const juce::Rectangle<int> strip (left, 0, juce::jmax (1, right - left), h);
    repaint (strip);
    return strip;
}

void PianoRollView::setVelocityEventUnderMouse (PianoRollEvent* note)
{
    highlightedNote = note;
    repaint();
}

//==============================================================================
void PianoRollView::initColours()
{
    backgroundColour = findGrey (*this, 2).darker (0.2f);
    rowLineColour = findGrey (*this, 1);
    octaveRowLineColour = findGrey (*this, 1);
    noteColour = juce::Colour (195, 246, 202).withAlpha (0.75f);
    selectedNoteColour = juce::Colour (226, 141, 142).withAlpha (0.75f);
    selectionBandColour = juce::Colours::white.withAlpha (0.05f);
    loopLocatorColour = juce::Colours::lightblue;
    loopLocatorGlyphColour = juce::Colours::black;
}

void PianoRollView::lookAndFeelChanged()
{
    // The defaults come first, so a colour that is no longer set on this component returns to its
    // default instead of keeping the old override.
    initColours();

    const std::pair<int, juce::Colour*> colours[] =
    {
        { backgroundColourId, &backgroundColour }, { rowLineColourId, &rowLineColour },
        { octaveRowLineColourId, &octaveRowLineColour }, { noteColourId, &noteColour },
        { selectedNoteColourId, &selectedNoteColour }, { selectionBandColourId, &selectionBandColour },
        { loopLocatorColourId, &loopLocatorColour }, { loopLocatorGlyphColourId, &loopLocatorGlyphColour },
    };

    for (const auto& [id, colour] : colours)
        if (isColourSpecified (id))
            *colour = findColour (id);

    repaint();
}

juce::Colour PianoRollView::getColour (int id) const noexcept
{
    switch (id)
    {
        case backgroundColourId:        return backgroundColour;
        case rowLineColourId:           return rowLineColour;
        case octaveRowLineColourId:     return octaveRowLineColour;
        case noteColourId:              return noteColour;
        case selectedNoteColourId:      return selectedNoteColour;
        case selectionBandColourId:     return selectionBandColour;
        case loopLocatorColourId:       return loopLocatorColour;
        case loopLocatorGlyphColourId:  return loopLocatorGlyphColour;
        default:                        return {};
    }
}

//==============================================================================
void PianoRollView::paint (juce::Graphics& g)
{
    // The order is the stacking: grid lines lie under the notes, the selection band and loop
    // locators over them, and the play locator on top, drawn even without a list.
    drawBackground (g);
    drawVerticalGrid (g);
    drawHorizontalGrid (g, getHeight());

    if (eventList != nullptr)
    {
        drawNotes (g);

        const bool moving = dragState == dragMove || dragState == dragMoveFree;

        if (moving && isMouseButtonDown())
        {
            // A top row below the bottom row stands for no band. Rows 40 to 42 are filled from the
            // upper edge of 42, which is noteToY (43), to the lower edge of 40.
            if (selectionTopRow >= selectionBottomRow)
            {
                const int top = toPixel (noteToY (selectionTopRow + 1.0));
                const int bottom = toPixel (noteToY (selectionBottomRow));
                g.setColour (selectionBandColour);
                g.fillRect (0, top, getWidth(), bottom - top);
            }
        }
        else if (dragState == dragSelectRegion && isMouseButtonDown())
        {
            VOLookAndFeel::drawSelector (g, (float) beatToX (dragOriginTime.toDouble()), (float) noteToY (dragOriginRow + 1.0),
                                         (float) beatToX (pointerTime.toDouble()), (float) noteToY (pointerRow),
                                         juce::Colours::white.withAlpha (0.05f), rubberBandOutline);
        }

        VOLookAndFeel::drawLoopLocator (g, toPixel (beatToX (eventList->getLoopStart().toDouble())), 0, getHeight(),
                                        VOLookAndFeel::loopStartLocator, loopLocatorColour, loopLocatorGlyphColour);
        VOLookAndFeel::drawLoopLocator (g, toPixel (beatToX (eventList->getLoopEnd().toDouble())), 0, getHeight(),
                                        VOLookAndFeel::loopEndLocator, loopLocatorColour, loopLocatorGlyphColour);
    }

    drawLocator (g, getHeight());
}

void PianoRollView::drawBackground (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void PianoRollView::drawVerticalGrid (juce::Graphics& g)
{
    const int clipTop = g.getClipBounds().getY(), clipBottom = g.getClipBounds().getBottom();

    // These lines run across the view, one at the lower edge of each row. The loop goes one row
    // beyond the truncated top so that a partly visible row gets its line as well.
    for (int i = (int) viewBottomNote; i <= (int) viewTopNote + 1; ++i)
    {
        const int y = toPixel (noteToY (i));

        if (y < clipTop || y >= clipBottom)
            continue;

        // Every twelfth line, such as 36, 48 and 60, uses the octave colour. Both colours default
        // to the same grey, so octaves stand out only once one of them is set.
        g.setColour (i % 12 == 0 ? octaveRowLineColour : rowLineColour);
        g.fillRect (0, y, getWidth(), 1);
    }
}

void PianoRollView::drawHorizontalGrid (juce::Graphics& g, int height)
{
    VOLookAndFeel::drawHorizontalGrid (g, viewStartBeat, viewEndBeat, getWidth(), height,
                                       rowLineColour, octaveRowLineColour);
}

void PianoRollView::drawLocator (juce::Graphics& g, int height)
{
    // The ruler calls this with its own height, but x comes from this view's width: the two line
    // up only while they are equally wide and share a left edge.
    g.setColour (onTheFlyDeleteActive ? juce::Colours::red : juce::Colours::white);
    g.fillRect (toPixel (beatToX (playPosition.toDouble())), 0, 1, height);
}

void PianoRollView::drawNotes (juce::Graphics& g)
{
    const bool labelled = (float) getNoteHeight() > 15.0f;
    const int clipRight = g.getClipBounds().getRight();
    g.setFont (11.0f);

    for (int i = 0; i < eventList->getNumEvents(); ++i)
    {
        const auto* note = eventList->getEvent (i);

        if (! note->isNoteEvent())
            continue;

        // The list runs in start order: once a note starts right of the clip, all the
        // rest do too.
        if (beatToX (note->timestamp.toDouble()) >= clipRight)
            break;

        auto colour = note->selected ? selectedNoteColour : noteColour;

        // Compared by address: the highlight has to point at the list's own event, not at a copy.
        if (note == highlightedNote)
            colour = colour.contrasting (0.25f);

        // Labels name the note two octaves above the stored pitch, so pitch 36 is labelled as 60.
        // Rows of 15 pixels or less get none.
        drawNote (g, *note, colour, labelled ? noteToString (note->pitch + 24) : juce::String());
    }
}

void PianoRollView::drawNote (juce::Graphics& g, const PianoRollEvent& note, juce::Colour colour, const juce::String& text)
{
    const auto clip = g.getClipBounds();
    const int x1 = toPixel (beatToX (note.timestamp.toDouble()));
    const double x2 = beatToX (note.getEnd().toDouble());

    // Skipped only when both ends lie on the same side of the clip; a long note that starts left
    // of it and ends right of it is still drawn.
    if ((x1 < clip.getX() && x2 < clip.getX()) || (x1 >= clip.getRight() && x2 >= clip.getRight()))
        return;

    const int top = toPixel (noteToY (note.pitch + 1.0));
    const double bottom = noteToY (note.pitch);

    if (bottom < clip.getY() || top >= clip.getBottom())
        return;

    const int width = toPixel (x2 - x1);
    const int height = toPixel (bottom - top);

    // Very short notes are widened to 4 pixels so that they stay visible. The envelope below keeps
    // the true width, since its curve is stretched over the note's real length.
    drawNote (g, x1, top, juce::jmax (4, width), height, colour, text, note.onVelocity);

    // A note without length would give the envelope view an empty horizontal range.
    if (note.extendedData != nullptr && ! note.extendedData->envelopes.isEmpty()
         && note.length.getTicks() != 0 && width >= 1)
        drawNoteEnvelope (g, note, x1, width);
}

void PianoRollView::drawNote (juce::Graphics& g, int x, int y, int w, int h, juce::Colour colour,
                              const juce::String& text, float fraction)
{
    // Notes are painted through the renderer's own fast calls, so a Graphics object backed by any
    // other context gets no notes at all.
    auto* renderer = dynamic_cast<OxRenderer*> (&g.getInternalContext());

    if (renderer == nullptr || w <= 0 || h <= 0)
        return;

    renderer->prepare();

    g.setColour (colour);
    renderer->fillRectFast (x, y, w, h);

    const auto outline = juce::Colours::black.withAlpha (0.5f);
    g.setColour (outline);
    renderer->fillRectFast (x, y, w, 1);
    renderer->fillRectFast (x, y + h - 1, w, 1);
    // The sides leave out the first and last pixel, which the top and bottom lines have covered
    // already. The limit keeps the height from going negative on a note one pixel high.
    renderer->fillRectFast (x, y + 1, 1, juce::jmax (0, h - 2));
    renderer->fillRectFast (x + w - 1, y + 1, 1, juce::jmax (0, h - 2));

    renderer->blendPixel (x, y);
    renderer->blendPixel (x + w - 1, y);
    renderer->blendPixel (x + w - 1, y + h - 1);
    renderer->blendPixel (x, y + h - 1);

    g.setColour (juce::Colours::black.withAlpha (0.15f));
    renderer->blendPixel (x + 1, y + 1);
    renderer->blendPixel (x + w - 2, y + 1);
    renderer->blendPixel (x + w - 2, y + h - 2);
    renderer->blendPixel (x + 1, y + h - 2);

    if (text.isNotEmpty() && w > 10)
    {
        g.setColour (juce::Colours::black);
        g.drawText (text, x + 2, y + 2, w - 4, h - 4, juce::Justification::topLeft, false);
    }

    // The velocity bar needs room below the label. Its box is inset by 6 pixels on each side: for
    // a note 52 wide it is 40 wide, and a velocity of 0.5 fills 20 of them.
    if (h > 20 && w > 30)
    {
        // Velocities read from files may be anything: the bar stays inside its box.
        const float shown = limitVelocity (fraction);

        g.setColour (juce::Colours::black.withAlpha (0.15f));
        renderer->fillRectFast (x + 6, y + h - 10, w - 12, 5);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        renderer->fillRectFast (x + 6, y + h - 10, (int) ((float) (w - 12) * shown), 5);
    }
}

void PianoRollView::drawNoteEnvelope (juce::Graphics& g, const PianoRollEvent& note, int x1, int width)
{
    // One view serves all notes and is fitted anew to each. The caller has checked that the note
    // has an envelope; the first one is drawn.
    auto& view = *drawingEnvelopeView;
    view.setHorizontalViewRange (0.0, note.length.toDouble());
    // The visible notes are expressed relative to this pitch, and the half note puts value 0 in
    // the middle of its row. With 36 to 60 visible and pitch 48 the range is -12.5 to 11.5.
    view.setVerticalViewRange (viewBottomNote - note.pitch - 0.5, viewTopNote - note.pitch - 0.5);
    view.setBounds (0, 0, width, getHeight());

    const juce::Graphics::ScopedSaveState saved (g);
    // The clip is given in this view's coordinates, so it has to be set before the origin moves to
    // the note.
    g.reduceClipRegion (x1, 0, width, getHeight());
    g.setOrigin (x1, 0);
    view.drawEnv (g, note.extendedData->envelopes.getFirst(), 1.0f, true, false);
}

//==============================================================================
void PianoRollView::eventListChanged (void*)
{
    repaint();

    if (window != nullptr)
        window->notesChanged();
}

void PianoRollView::eventListEventsRemoved (void*, void* events)
{
    // The cast is unchecked: the sender has to pass an array of events held by value, or null.
    if (events != nullptr)
        removeFromSelectedNotes (*static_cast<const juce::Array<PianoRollEvent>*> (events));
}

void PianoRollView::eventListAboutToBeDestroyed (void*)
{
    // The pointer is dropped directly, so that neither setMidiEventList() nor the destructor calls
    // a list that is gone.
    eventList = nullptr;
    highlightedNote = nullptr;
    clearSelectedNotes();
}

bool PianoRollView::isMovingLoopLocators() const
{
    // The drag state counts only while the button is held, as in paint().
    return isMouseButtonDown() && (dragState == dragLoopStart || dragState == dragLoopEnd);
}

float PianoRollView::limitVelocity (float velocity) noexcept
{
    // NaN would pass through jlimit() unchanged and later be converted to an integer. It becomes
    // 0, as do both infinities; 1.7 becomes 1.
    return std::isfinite (velocity) ? juce::jlimit (0.0f, 1.0f, velocity) : 0.0f;
}

void PianoRollView::setNewNoteVelocity (float velocity) noexcept
{
    newNoteVelocity = limitVelocity (velocity);
}

//==============================================================================
void PianoRollView::playSelectedNotes (bool noteOn, int transposition)
{
    // Held over the whole loop, so a chord is never collected half queued. The note-off call needs
    // the same selection and transposition as the note-on call, or it ends other keys than those
    // started.
    const juce::ScopedLock sl (auditionLock);
    dropStaleAuditionMessages();

    for (const auto& note : currentSelection())
    {
        // The limits keep the bytes valid: pitch 120 moved up by 12 gives 127, and the channel
        // cannot spill into another kind of status byte.
        const int key = juce::jlimit (0, 127, note.pitch + transposition);
        const int channel = juce::jlimit (0, 15, (int) note.channel);
        const float velocity = limitVelocity (note.onVelocity);
        // A note-on keeps a velocity of at least 1: 0 would be heard as a note-off (the lane
        // lets a note go as low as 0.00001).
        const juce::MidiMessage message (0x90 + channel, key, noteOn ? juce::jmax (1, (int) (velocity * 127.0f)) : 0);

        // A note-on goes in only together with room for the note-off that ends it.
        queueAuditionMessage (message, noteOn ? 1 : 0);
    }
}

void PianoRollView::addAuditionMessage (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (auditionLock);
    dropStaleAuditionMessages();
    // JUCE does not count a note-on of velocity 0 as a note-on, so such a message may take the
    // last free place, like any note-off.
    queueAuditionMessage (message, message.isNoteOn() ? 1 : 0);
}

bool PianoRollView::queueAuditionMessage (const juce::MidiMessage& message, int roomToKeep)
{
    // The caller must hold the audition lock. If the maximum were 10, a note-on would enter with
    // at most 8 messages waiting and a note-off with 9. A refused message is dropped, and both
    // callers ignore the result.
    if (numAuditionMessages + 1 + roomToKeep > maxAuditionMessages || message.getRawDataSize() > 3)
        return false;

    // Marks when the queue stopped being empty; later messages do not renew it.
    if (numAuditionMessages == 0)
        queuedSince = juce::Time::getMillisecondCounter();

    // All messages share position 0, where the buffer keeps them in the order added, so a note-on
    // stays ahead of its note-off.
    auditionBuffer.addEvent (message, 0);
    ++numAuditionMessages;
    return true;
}

void PianoRollView::dropStaleAuditionMessages()
{
    if (numAuditionMessages == 0)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    // Age counts from the later of two moments: the queue starting to fill and the last
    // collection. Messages nobody fetches are discarded rather than sounding in a burst once
    // collecting resumes.
    const auto lastActivity = juce::jmax (queuedSince, lastDrainTime.load (std::memory_order_relaxed));

    if (now - lastActivity > auditionStaleMilliseconds)
    {
        auditionBuffer.clear();
        numAuditionMessages = 0;
    }
}

void PianoRollView::collectMidiEvents (juce::MidiBuffer& destination)
{
    // Stamped before the lock is tried, so that a call which finds the queue busy or empty still
    // shows that somebody is collecting. It is atomic because it is written outside the lock.
    lastDrainTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    // When the lock is taken, the messages simply wait for the next call.
    const juce::ScopedTryLock sl (auditionLock);

    if (! sl.isLocked() || numAuditionMessages == 0)
        return;

    // The range only has to include position 0, where every message was queued; they all arrive at
    // the start of the destination.
    destination.addEvents (auditionBuffer, 0, 1000001, 0);
    auditionBuffer.clear();
    numAuditionMessages = 0;
}

int PianoRollView::getNumQueuedAuditionMessages() const
{
    const juce::ScopedLock sl (auditionLock);
    return numAuditionMessages;
}

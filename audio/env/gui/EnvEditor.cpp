/*
 * Keeps the visible time and level ranges of an envelope view in step with two scroll bars and
 * runs the envelope's menu. Zoom and move requests from the view only set bar ranges; a
 * listened-to bar reports back through scrollBarMoved, which stores targets, and each timer tick
 * brings the current values closer to them and hands them to the view. setEditableRange skips the
 * glide at the time range's end by setting current and target together. Menu results act on env, a
 * borrowed pointer that stays null until setEnvToEdit has picked an envelope.
 */
#include "audio/env/gui/EnvEditor.h"

#include "gui/components/ResizableScrollBar.h"
#include "misc/ScopedOptionalLock.h"
#include "misc/utils.h"

namespace
{
    // The glide's tenth of the way, in single precision as the range steps always were.
    constexpr double keep = (double) 0.9f;
    // Derived from keep so that the two weights add up to 1 and a glide settles on its target, not
    // beside it. From 0 towards a target of 1 the ticks give about 0.1, 0.19 and 0.271.
    constexpr double take = 1.0 - keep;

    /** Pixels' worth of time that a held last point adds to the range per tick, at least. */
    constexpr double growthPixels = 40.0;
}

//==============================================================================
EnvEditor::EnvEditor (UndoManagerEx* undoManager, bool showHorizontal, bool showVertical, bool showButton,
                      int border, bool automatic)
    : view (std::make_unique<EnvComponent> (undoManager)),
      horizontalBar (std::make_unique<ResizableScrollBar> (false, true, true, true)),
      verticalBar (std::make_unique<ResizableScrollBar> (true, true, true, true)),
      menuButton (std::make_unique<MenuButton> (">")),
      showHorizontalBar (showHorizontal),
      showVerticalBar (showVertical),
      showMenuButton (showButton),
      automaticRange (automatic)
{
    addAndMakeVisible (menuButton.get());
    menuButton->addListener (this);
    addAndMakeVisible (view.get());
    addAndMakeVisible (horizontalBar.get());
    addAndMakeVisible (verticalBar.get());

    // A bar not shown still follows the ranges, unseen and unheard.
    if (showHorizontalBar)
        horizontalBar->addListener (this);
    else
        removeChildComponent (horizontalBar.get());

    if (showVerticalBar)
        verticalBar->addListener (this);
    else
        removeChildComponent (verticalBar.get());

    menuButton->setVisible (showMenuButton);

    // This calls resized() at once, which lays out the view, both bars and the button, so all four
    // must exist by now.
    setSize (600, 400);
    view->setBorderSize (border);
    view->addChangeListener (this);
    view->setListener (this);
    view->addMouseListener (this, false);

    GUITimer::startTimer (10);
}

EnvEditor::~EnvEditor()
{
    // The timer stops first because its tick uses the view, and members are destroyed before the
    // GUITimer base is.
    GUITimer::stopTimer();
    view->removeMouseListener (this);
    view->removeChangeListener (this);
    view->setListener (nullptr);
    horizontalBar->removeListener (this);
    verticalBar->removeListener (this);
}

//==============================================================================
void EnvEditor::addEnv (Env* envToAdd)
{
    view->addEnv (envToAdd);
}

void EnvEditor::removeEnv (int index)
{
    view->removeEnv (index);
    // Read back from the view, so that env does not go on pointing to the entry just removed.
    env = view->getEnvToEdit();
}

void EnvEditor::setEnvToEdit (int index, bool lockLastPoint, bool automatic)
{
    env = view->setEnvToEdit (index, lockLastPoint);
    lastPointLocked = lockLastPoint;
    automaticRange = automatic;

    // With no envelope at the index, env is null and the ranges stay as they were.
    if (env != nullptr)
        setEditableRange (view->getLastPointTime());
}

// Leaves the current and target values alone. With the automatic range on, a glide still under way
// replaces this range at the next tick; once the glide has settled, it stays.
void EnvEditor::setHorizontalViewRange (double start, double end)
{
    view->setHorizontalViewRange (start, end);
}

void EnvEditor::setMouseWheelEnabled (bool enabled)
{
    view->setMouseWheelEnabled (enabled);
}

void EnvEditor::setEditableRange (double end)
{
    // The view maps time through the span: an envelope whose last point lies at or
    // before the start (one point left, or all of them at 0) still shows a beat.
    if (! (end > currentStart))
        end = currentStart + 1.0;

    // The limits go first, because a JUCE scroll bar keeps its current range inside them and would
    // clip a longer range to the old end.
    horizontalBar->setRangeLimits (horizontalBar->getRangeLimit().getStart(), end, juce::sendNotificationAsync);
    // Both values are set, so the end jumps instead of gliding from its old place.
    currentEnd = targetEnd = end;
    horizontalBar->setCurrentRange (currentStart, end - currentStart, true);
    view->setHorizontalViewRange ((float) currentStart, (float) end);
}

//==============================================================================
void EnvEditor::resized()
{
    const int w = getWidth(), h = getHeight();

    menuButton->setBounds (0, h - 16, 16, 16);
    horizontalBar->setBounds (24, h - 16, w - 40, 16);
    verticalBar->setBounds (w - 16, 0, 16, h - 16);
    // The view takes over the strip of a bar that is not shown. At 600 by 400 with everything
    // shown it gets 584 by 384; the bottom strip is given up as a whole even if only the button is
    // there.
    view->setBounds (0, 0, showVerticalBar ? w - 16 : w, (showMenuButton || showHorizontalBar) ? h - 16 : h);
}

void EnvEditor::buttonClicked (juce::Button* button)
{
    if (button == menuButton.get())
        showMenu();
}

void EnvEditor::scrollBarMoved (juce::ScrollBar* bar, double)
{
    if (bar == horizontalBar.get())
    {
        const auto range = horizontalBar->getCurrentRange();
        targetStart = range.getStart();
        targetEnd = range.getEnd();
    }
    else if (bar == verticalBar.get())
    {
        // The bar runs from level 1 at its top to level 0 at its bottom.
        const auto range = verticalBar->getCurrentRange();
        // Turned over, because the bar counts downwards: a bar range of 0.2 to 0.5 gives levels
        // 0.5 to 0.8.
        targetBottom = 1.0 - range.getEnd();
        targetTop = targetBottom + range.getLength();
    }
}

void EnvEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == view.get())
        sendChangeMessage();
}

void EnvEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // As the view's mouse listener the editor hears every wheel step the view takes;
    // only those the view passed up (its wheel off) go further up.
    if (e.eventComponent == this)
        juce::Component::mouseWheelMove (e, wheel);
}

void EnvEditor::timerCallback()
{
    // With the automatic range off no target reaches the view, so its range changes only through
    // direct calls.
    if (! automaticRange)
        return;

    // At least 1, since both sizes are divisors below and a view not yet laid out can be 0 wide.
    const double viewWidth = juce::jmax (1, view->getWidth());
    const double viewHeight = juce::jmax (1, view->getHeight());

    if (view->isLastPointBeingMoved())
    {
        const double beyond = view->getLastPointTime() - targetEnd;

        if (beyond > 0.0)
        {
            // Grows by the larger of 40 pixels' worth of time and the overshoot. With 8 beats
            // visible over 400 pixels the least step is 0.8 beats; a point 2 beats past the end
            // adds 2, so the end never falls short of the point.
            targetEnd += juce::jmax (growthPixels * (currentEnd - currentStart) / viewWidth, beyond);
            setEditableRange (targetEnd);
        }
    }

    currentStart = currentStart * keep + targetStart * take;
    currentEnd = currentEnd * keep + targetEnd * take;
    currentBottom = currentBottom * keep + targetBottom * take;
    currentTop = currentTop * keep + targetTop * take;

    // Once within a tenth of a pixel the view is left alone.
    const double timeTolerance = 0.1 * (targetEnd - targetStart) / viewWidth;

    // The current values keep closing in even when the view is left alone. On a view 500 pixels
    // wide, a shift by its full width takes about 81 ticks to come within the tolerance.
    if (std::abs (currentStart - targetStart) > timeTolerance || std::abs (currentEnd - targetEnd) > timeTolerance)
        view->setHorizontalViewRange (currentStart, currentEnd);

    const double levelTolerance = 0.1 * (targetTop - targetBottom) / viewHeight;

    if (std::abs (currentBottom - targetBottom) > levelTolerance || std::abs (currentTop - targetTop) > levelTolerance)
        view->setVerticalViewRange (currentBottom, currentTop);
}

//==============================================================================
void EnvEditor::envComponentEnvZoom (EnvComponent*, double start, double end, double bottom, double top)
{
    // The limit reaches to the last point or to the requested end, whichever is later, so zooming
    // out past the envelope is not cut off.
    horizontalBar->setRangeLimits (horizontalBar->getRangeLimit().getStart(), juce::jmax (end, view->getLastPointTime()),
                                   juce::sendNotificationAsync);

    // With limits starting at 0 this lets through only spans longer than zero.
    if (end - start > horizontalBar->getRangeLimit().getStart())
        horizontalBar->setCurrentRange (start, end - start, true);

    // The bar starts at the top level: levels 0.5 to 0.8 become a bar start of 0.2 and a length of
    // 0.3.
    if (top - bottom > verticalBar->getRangeLimit().getStart())
        verticalBar->setCurrentRange (1.0 - top, top - bottom, true);
}

void EnvEditor::envComponentEnvMove (EnvComponent*, double dx, double dy)
{
    if (env == nullptr)
        return;

    // Moves a range without changing its length, pushing it back if it leaves the bounds. For
    // example, 6 to 10 moved by 3 with a highest of 12 becomes 9 to 13, then 8 to 12.
    auto shifted = [] (juce::Range<double> range, double delta, double lowest, double highest)
    {
        range += delta;

        if (range.getEnd() > highest)
            range += highest - range.getEnd();

        // Checked last, so the lower bound wins when the range is longer than the space allowed: 0
        // to 5 with a highest of 3 ends at 0 to 5 again.
        if (range.getStart() < lowest)
            range += lowest - range.getStart();

        return range;
    };

    const auto h = shifted (horizontalBar->getCurrentRange(), dx, 0.0, view->getLastPointTime());
    horizontalBar->setCurrentRange (h.getStart(), h.getLength(), true);

    // In the bar's downward direction, so a positive dy shows lower levels.
    const auto v = shifted (verticalBar->getCurrentRange(), dy, 0.0, 1.0);
    verticalBar->setCurrentRange (v.getStart(), v.getLength(), true);
}

void EnvEditor::envComponentEnvMouseUp (EnvComponent*)
{
    // Takes back the spare time added while the last point was held, so the range ends at the
    // point again.
    if (automaticRange && env != nullptr)
        setEditableRange (view->getLastPointTime());
}

//==============================================================================
juce::PopupMenu EnvEditor::createMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (openStateFileItem, "Open State File");
    menu.addItem (saveStateFileItem, "Save State File");
    menu.addSeparator();
    menu.addItem (copyStateItem, "Copy State");
    menu.addItem (pasteStateItem, "Paste State", copiedState != nullptr);
    menu.addSeparator();
    menu.addItem (flipVerticallyItem, "Flip vertically");
    menu.addItem (normalizeLevelsItem, "Normalize levels");
    menu.addSeparator();
    menu.addItem (snapXItem, "Snap X", true, view->getSnapX() != 0.0);
    menu.addItem (snapYItem, "Snap Y", true, view->getSnapY());

    // Left out, not greyed, while the last point is locked.
    if (! lastPointLocked)
        menu.addItem (slidingPointMoveItem, "Sliding Point Move", true, view->getSlidingPointMove());

    menu.addSeparator();
    menu.addItem (zoomFullItem, "Zoom Full");
    return menu;
}

void EnvEditor::showMenu()
{
    const juce::Component::SafePointer<EnvEditor> safeThis (this);
    // The menu blocks here while messages go on being handled, so the editor may be deleted before
    // it returns; hence the safe pointer. Dismissing the menu gives 0, which handleMenuResult
    // ignores.
    const int result = createMenu().show();

    if (safeThis != nullptr)
        handleMenuResult (result);
}

void EnvEditor::handleMenuResult (int result)
{
    switch (result)
    {
        case openStateFileItem:     openStateFile(); break;
        case saveStateFileItem:     saveStateFile(); break;

        case copyStateItem:
            // The copy belongs to the editor and is kept when another envelope is chosen, so it
            // can be pasted from one envelope into another.
            if (env != nullptr)
                copiedState = std::make_unique<Env> (*env);
            break;

        case pasteStateItem:
            if (env != nullptr && copiedState != nullptr)
            {
                *env = *copiedState;    // takes the envelope's lock itself
                view->repaint();
            }
            break;

        case flipVerticallyItem:
            if (env != nullptr)
            {
                {
                    // The inner block ends the lock before the repaint, so it is held only for the
                    // change and its Update().
                    const ScopedOptionalLock sl (env->getCriticalSection());
                    env->flipVertically();
                    env->Update();
                }

                view->repaint();
            }
            break;

        case normalizeLevelsItem:
            if (env != nullptr)
            {
                {
                    const ScopedOptionalLock sl (env->getCriticalSection());
                    env->normalize();
                    env->Update();
                }

                view->repaint();
            }
            break;

        // Any step other than 0 counts as on. Switching off forgets it: a step of 0.25 goes to 0
        // and comes back as 1.
        case snapXItem:             view->setSnapX (view->getSnapX() == 0.0 ? 1.0 : 0.0); break;
        case snapYItem:             view->setSnapY (! view->getSnapY()); break;
        case slidingPointMoveItem:  view->setSlidingPointMove (! view->getSlidingPointMove()); break;
        case zoomFullItem:          view->zoomFull(); break;
        default:                    break;
    }
}

void EnvEditor::openStateFile()
{
    // The framework's own dialog: the same on every desktop, and one a test can drive.
    juce::FileChooser chooser ("Open", {}, Env::fileWildcard, false);
    const juce::Component::SafePointer<EnvEditor> safeThis (this);

    // The order matters: the safe pointer tells something only after the dialog has closed, as the
    // editor may go away while it is open.
    if (chooser.browseForFileToOpen() && safeThis != nullptr)
        view->loadFromFileOrWarn (chooser.getResult());
}

void EnvEditor::saveStateFile()
{
    juce::FileChooser chooser ("Save", {}, Env::fileWildcard, false);
    const juce::Component::SafePointer<EnvEditor> safeThis (this);

    // Passing true makes the dialog ask before an existing file is overwritten. Cancelling ends
    // here without a message.
    if (! chooser.browseForFileToSave (true) || safeThis == nullptr)
        return;

    const auto file = chooser.getResult();

    // The warning says that the old file is untouched, so saveToFile must keep to that whenever it
    // returns false.
    if (! view->saveToFile (file))
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getAppName ("Warning"),
                                                "The envelope could not be saved to \"" + file.getFullPathName()
                                                    + "\". The file was left as it was.");
}

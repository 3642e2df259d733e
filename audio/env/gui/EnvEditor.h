#pragma once

#include "audio/env/gui/EnvComponent.h"
#include "audio/env/gui/MenuButton.h"
#include "misc/GUITimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ResizableScrollBar;
class UndoManagerEx;

//==============================================================================
/**
    The envelope editor: an envelope view framed by optional scroll bars for its time
    and level ranges and an optional menu button, with a timer that lets the visible
    ranges glide to where the bars point.

    It is the view's listener: zoom requests become scroll-bar ranges, and with the
    automatic range on the time range follows the envelope's length, growing while its
    last point is held past the right edge. The menu opens and saves envelope state
    files, copies and pastes a whole envelope, flips and normalizes it, and switches
    the view's snapping. Those whole-envelope changes are made directly (under the
    envelope's lock), outside the undo history.

    The piano-roll window uses one without bars or button, border 0 and no automatic
    range, and sets the visible range itself.

    Message thread only.
*/
class EnvEditor : public juce::Component,
                  public GUITimer,
                  public EnvComponent::Listener,
                  public juce::ChangeListener,
                  public juce::ChangeBroadcaster,
                  public juce::ScrollBar::Listener,
                  public juce::Button::Listener
{
public:
    /** Ids of the editor's menu. */
    enum MenuIds
    {
        openStateFileItem = 1,
        saveStateFileItem = 2,
        copyStateItem = 3,
        pasteStateItem = 4,
        flipVerticallyItem = 6,
        normalizeLevelsItem = 7,
        snapXItem = 100,
        snapYItem = 101,
        slidingPointMoveItem = 102,
        zoomFullItem = 103
    };

    EnvEditor (UndoManagerEx* undoManager, bool showHorizontalBar, bool showVerticalBar, bool showMenuButton,
               int border, bool automaticRange);
    ~EnvEditor() override;

    void addEnv (Env* env);
    void removeEnv (int index);

    /** The view edits its entry at the index; the editor keeps it, the lock and the
        automatic range, and makes the time range end at the envelope's last point. */
    void setEnvToEdit (int index, bool lastPointLocked, bool automaticRange);
    Env* getEnvToEdit() const noexcept                      { return env; }

    EnvComponent* getView() const noexcept                  { return view.get(); }
    ResizableScrollBar* getHorizontalScrollBar() const noexcept { return horizontalBar.get(); }
    ResizableScrollBar* getVerticalScrollBar() const noexcept   { return verticalBar.get(); }
    MenuButton* getMenuButton() const noexcept              { return menuButton.get(); }
    const Env* getCopiedState() const noexcept              { return copiedState.get(); }

    /** Sets the view's time range at once, bypassing the bars and the gliding. */
    void setHorizontalViewRange (double start, double end);
    void setMouseWheelEnabled (bool enabled);

    /** The end of the horizontal bar's range and of the visible time range. A range
        always spans at least one beat: an end at or before the start (a one-point
        envelope) shows one beat from the start. */
    void setEditableRange (double end);

    /** The menu as it is shown, and what choosing its items does. */
    juce::PopupMenu createMenu() const;
    void handleMenuResult (int result);

    //==============================================================================
    void paint (juce::Graphics&) override {}
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    void envComponentEnvZoom (EnvComponent* view, double start, double end, double bottom, double top) override;
    void envComponentEnvMove (EnvComponent* view, double dx, double dy) override;
    void envComponentEnvMouseUp (EnvComponent* view) override;

    // The editor listens to its view's mouse too; these take nothing from it.
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** Glide targets and positions, for those who watch the editor. */
    juce::Range<double> getCurrentTimeRange() const noexcept    { return { currentStart, currentEnd }; }
    juce::Range<double> getTargetTimeRange() const noexcept     { return { targetStart, targetEnd }; }

private:
    void showMenu();
    void openStateFile();
    void saveStateFile();

    std::unique_ptr<EnvComponent> view;
    std::unique_ptr<ResizableScrollBar> horizontalBar, verticalBar;
    std::unique_ptr<MenuButton> menuButton;
    const bool showHorizontalBar, showVerticalBar, showMenuButton;
    bool automaticRange;
    Env* env = nullptr;
    bool lastPointLocked = false;
    std::unique_ptr<Env> copiedState;

    double currentStart = 0.0, currentEnd = 1.0, targetStart = 0.0, targetEnd = 1.0;
    double currentBottom = 0.0, currentTop = 1.0, targetBottom = 0.0, targetTop = 1.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvEditor)
};

#pragma once

#include "audio/env/Env_UndoableActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class UndoManagerEx;

//==============================================================================
/**
    A small floating box that shows the time and level of the point under the mouse,
    or the tension of the handle under it. The envelope view owns one, hidden; it is
    shown only while the view's value box option is on.
*/
class GraphEnvInfoComponent : public juce::Component
{
public:
    GraphEnvInfoComponent();

    /** A point: its time and level (shown as a percentage). */
    void setXY (double time, double level);
    /** A tension handle: the value its curve was set up with. */
    void setCurve (double tension);

    void paint (juce::Graphics& g) override;

private:
    juce::String upperLine, lowerLine;

    JUCE_DECLARE_NON_COPYABLE (GraphEnvInfoComponent)
};

//==============================================================================
/**
    The envelope view: multi-point envelopes on a beat grid (times in beats along x,
    levels along y) of which one, the edited envelope, is drawn on top with a fill
    under its curve, a round handle on every point and a ring-shaped tension handle in
    the middle of every segment, and edited with the mouse.

    Every edit is an envelope undo action performed through the undo manager inside a
    named transaction ("Envelope: ..."), so that each gesture is one undo step; the
    actions refresh the view through the EnvView interface.

    The view works on its own (inside EnvEditor) or embedded in another component that
    never adds it as a child: that component calls drawEnv with its own graphics
    context and forwards its mouse events, and gets the cursor changes.

    Curves are drawn only through the system's renderer (OxRenderer), one column per
    pixel; any other context draws the grid and the handles but no curve.

    The envelopes belong to their owners (a zone or a note), which remove them from
    the view, or destroy it, before deleting them.

    Message thread only.
*/
class EnvComponent : public juce::Component,
                     public juce::FileDragAndDropTarget,
                     public juce::ChangeBroadcaster,
                     public EnvView,
                     private juce::Timer
{
public:
    //==============================================================================
    /** Told of zoom requests and of every mouse release. EnvEditor implements it. */
    class Listener
    {
    public:
        /** The view asks for new horizontal and vertical view ranges; it does not change
            its own ranges, the listener sets them (or not). */
        virtual void envComponentEnvZoom (EnvComponent* view, double start, double end, double bottom, double top) = 0;
        /** A shift of the visible ranges. The view never sends it. */
        virtual void envComponentEnvMove (EnvComponent* view, double dx, double dy) = 0;
        /** After every mouse release. */
        virtual void envComponentEnvMouseUp (EnvComponent* view) = 0;

    protected:
        // Listeners are never deleted through this interface.
        ~Listener() = default;
    };

    //==============================================================================
    static const juce::Colour backgroundColour;
    static const juce::Colour backgroundColourSecondBeat;
    static const juce::Colour gridColourLight;
    static const juce::Colour gridColourDark;
    static const juce::Colour gridColourBar;
    static const juce::Colour envCurveFillColour;
    static const juce::Colour tensionPointColour;
    static const juce::Colour amplitudePointOuterColour;
    static const juce::Colour amplitudePointInnerColour;

    /** Ids of the point menu. A mode's item is modeItemBase + its EnvPointMode value. */
    enum PointMenuIds
    {
        deletePointItem = 1,
        modeItemBase = 100,
        copyValueItem = 3000,
        pasteValueItem = 3001
    };

    //==============================================================================
    /** The undo manager through which every edit is performed (not owned; may be null,
        which makes the edits happen without history). */
    explicit EnvComponent (UndoManagerEx* undoManager);
    ~EnvComponent() override;

    //==============================================================================
    // Setup.
    void setBorderSize (int pixels);
    int getBorderSize() const noexcept                          { return border; }

    /** The component that shows this view's drawing and gets its cursor changes. The view
        repaints itself only while this is the view itself. */
    void setEmbeddingComponent (juce::Component* component);
    void setMouseCursorInternal (const juce::MouseCursor& cursor);

    void addEnv (Env* env);
    /** Removes the list's entry; when it was the edited envelope, the first entry is
        edited instead. */
    void removeEnv (int index);
    int getNumEnvs() const noexcept                             { return envs.size(); }

    /** The list's entry at the index becomes the edited envelope (none when the index is
        outside the list), with the last point locked or not; then zoomFull. */
    Env* setEnvToEdit (int index, bool lastPointLocked);
    Env* getEnvToEdit() const noexcept                          { return env; }

    void setListener (Listener* newListener) noexcept           { listener = newListener; }

    void setHorizontalViewRange (double start, double end);
    void setVerticalViewRange (double bottom, double top);
    void getHorizontalViewRange (double& start, double& end) const noexcept   { start = viewStart; end = viewEnd; }
    void getVerticalViewRange (double& top, double& bottom) const noexcept    { top = viewTop; bottom = viewBottom; }

    void setEditableYRange (double minimum, double maximum);

    /** Asks the listener for the range 0 .. the last point's time, levels 0..1. */
    void zoomFull();
    /** Halves the horizontal range about its centre. */
    void zoomMul2();
    /** Doubles the horizontal range about its centre, starting at 0 or later. */
    void zoomDiv2();

    double getLastPointTime() const noexcept;
    EnvPoint* getEnvData() const noexcept;
    int getNumPoints() const noexcept;
    double getPointAbsolutePos (int index) const noexcept;
    juce::CriticalSection* getEnvCriticalSection() const noexcept;

    //==============================================================================
    // Coordinates, in pixels of the component. Positions far outside the view are
    // doubles; use toPixel before making them whole.
    double xUnit2Pixel (double t) const noexcept;
    double yUnit2Pixel (double v) const noexcept;
    double xPixel2Unit (double px) const noexcept;
    double yPixel2Unit (double py) const noexcept;
    double xPixel2UnitNoOrigin (double dx) const noexcept;
    double yPixel2UnitNoOrigin (double dy) const noexcept;

    /** A pixel position made whole, limited first so that a point thousands of beats
        away on a deep zoom still gives a usable (if far away) column. */
    static int toPixel (double position) noexcept;

    //==============================================================================
    // Drawing.
    void paint (juce::Graphics& g) override;
    void resized() override {}

    /** One envelope's curve, clipped to the plotted area, then its handles when asked
        and it has points. The embedding component calls it with its own context. */
    void drawEnv (juce::Graphics& g, Env* envToDraw, float alpha, bool drawPoints, bool fill);

    void drawBackground (juce::Graphics& g);
    void fillXGrid (juce::Graphics& g);
    void drawGrid (juce::Graphics& g);
    void drawXGrid (juce::Graphics& g);
    void drawYGrid (juce::Graphics& g);
    void drawCurve (juce::Graphics& g, Env* envToDraw, float alpha, bool fill);
    void drawCurveSegment (juce::Graphics& g, Env* envToDraw, double x0, double y0, double x1, double y1,
                           int pointIndex, double c, double d, bool fill, float alpha);
    void drawEnvPointsAndMarkers (juce::Graphics& g, Env* envToDraw, float alpha);
    void drawAmplitudePoint (juce::Graphics& g, double x, double y, int size);
    void drawTensionPoint (juce::Graphics& g, double x, double y, int size);
    void drawMarker (juce::Graphics& g, int x, const juce::String& label, int height);
    double getCurveTensionPointY (Env* envToDraw, int index) const noexcept;

    /** The segment ending at point pointIndex as a path, one line-to per pixel column from
        x0 to x1 over the segment's fractions c..d, for contexts that stroke paths instead
        of drawing columns. Starts a sub-path at the first column when the path is empty. */
    void createSegmentPath (juce::Path& path, Env* envToDraw, double x0, double y0, double x1, double y1,
                            int pointIndex, double c, double d) const;

    /** An alpha from where b lies on the way from a to c: ((b - a) / (c - a) - 1) squared,
        0 at c and 0.9999 rather than 1 at a, never quite opaque. With a == c there is no
        way to lie on, and b counts as lying at a. */
    static double getAlphaByYMid (double a, double b, double c) noexcept;

    //==============================================================================
    // Gesture settings.
    void setSnapX (double step) noexcept                        { snapX = step; }
    double getSnapX() const noexcept                            { return snapX; }
    void setSnapY (bool shouldSnap) noexcept                    { snapY = shouldSnap; }
    bool getSnapY() const noexcept                              { return snapY; }
    void setSlidingPointMove (bool shouldSlide) noexcept        { slidingPointMove = shouldSlide; }
    bool getSlidingPointMove() const noexcept                   { return slidingPointMove; }
    bool isLastPointLocked() const noexcept                     { return lastPointLocked; }
    void setMouseWheelEnabled (bool enabled) noexcept           { mouseWheelEnabled = enabled; }
    bool isMouseWheelEnabled() const noexcept                   { return mouseWheelEnabled; }
    float getCopiedLevel() const noexcept                       { return copiedLevel; }
    bool isRangeBandOn() const noexcept                         { return rangeBand; }

    //==============================================================================
    // Hit-testing.
    int getPointUnderMouse (int x, int y) const;
    int getCurvePointUnderMouse (int x, int y) const;
    int distanceFromCurve (int x, int y, int halfWidth) const;

    /** From the last pointer position: the point whose handle is there, else (only then)
        the segment whose tension handle is there. */
    void determinePointUnderMouse() override;
    int getPointUnderMouse() const noexcept                     { return pointUnderMouse; }
    int getTensionPointUnderMouse() const noexcept              { return handleUnderMouse; }
    int getPointUnderMouseExtern() const noexcept;
    bool isLastPointBeingMoved() const;

    /** Where handles are looked for; moves and drag steps record it too. */
    void setLastMousePosition (juce::Point<float> position);

    //==============================================================================
    // Helpers of the gestures.
    static double snapXPosition (double t, double step) noexcept;
    double snapYPosition (double level) const noexcept;
    double limitEnvAmplitude (double level) const noexcept;
    int locateMouseX() const;
    void startMovingPoint (int index);
    void addPoint (const juce::MouseEvent& e);
    void deletePointUnderMouse();
    /** Deletes a point directly, without undo, keeping at least two points. */
    void deletePoint (int index);

    /** The point menu for point i, as it is shown. */
    juce::PopupMenu createPointMenu (int index) const;
    /** What choosing the item of the point menu of point i does. */
    void handlePointMenuResult (int index, int result);

    //==============================================================================
    // State files.
    /** Loads the file into the edited envelope with the model's loader, which checks
        the whole file before changing anything; zooms to its length on success. */
    bool loadFromFile (const juce::File& file);
    /** Writes the edited envelope's state to exactly this file, replacing it only once
        the new one is fully written. False (the old file kept) on any failure. */
    bool saveToFile (const juce::File& file);

    /** Loads the file, and tells the user with a warning box when it is refused. */
    bool loadFromFileOrWarn (const juce::File& file);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    // EnvView
    using juce::Component::repaint;
    void repaint() override;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    /** The gesture repeat timer's tick: replays the last drag step. */
    void timerCallback() override;

    /** Handle images are cached and remade only when their size changes. */
    static constexpr int defaultPointSize = 13;
    /** The repeat timer's period while a button is held. */
    static constexpr int repeatIntervalMs = 50;

private:
    struct PlotArea { double w, h; };
    PlotArea getPlotArea() const noexcept;

    void storePointerPosition (double x, double y);
    void dragStep (int x, int y, bool shift, bool middle);
    void movePoint (int p, int y, bool shift);
    bool wheelStep (const juce::MouseEvent& e, float deltaY);
    void recordDragStart();
    void showPointMenu (int index);
    void placeValueBox();
    void perform (juce::UndoableAction* action);
    void beginTransaction (const juce::String& name);
    EnvPoint copyOfPoint (int index) const;

    UndoManagerEx* const undoManager;
    juce::Component* embeddingComponent = this;
    int border = 6;
    juce::Array<Env*> envs;
    Env* env = nullptr;
    Listener* listener = nullptr;

    double viewStart = 0.0, viewEnd = 4.0;
    double viewBottom = 0.0, viewTop = 1.0;
    double editableMin = 0.0, editableMax = 1.0;
    int pointSize = defaultPointSize;
    double xGridStep = 0.25, yGridStep = 0.25;
    juce::Image pointImage, tensionImage;
    std::unique_ptr<GraphEnvInfoComponent> valueBox;
    bool markerLabelsOn = false, valueBoxOn = false;

    // Gesture state.
    int pointUnderMouse = -1, handleUnderMouse = -1;
    double mouseX = -1.0e6, mouseY = -1.0e6;
    double mouseTime = 0.0, mouseLevel = 0.0;
    juce::Point<int> lastEventPosition, pressPosition, pressAnchor;
    double dragStartTime = 0.0, dragStartLevel = 0.0, dragStartViewStart = 0.0, dragStartViewEnd = 0.0;
    double startLevel = 0.0, startDuration = 0.0, nextStartDuration = -1.0, startTension = 0.0;
    double snapX = 0.0;
    bool snapY = false;
    bool slidingPointMove = false;
    bool lastPointLocked = true;
    bool mouseWheelEnabled = true;
    juce::uint8 newPointMode = 10; // EnvPointMode::smooth
    float copiedLevel = -1.0f;
    bool menuShowing = false;
    bool rangeBand = false;
    bool draggingTension = false;
    bool buttonDown = false;

    // Rows of the segment being drawn, kept to spare an allocation per segment.
    std::vector<float> columnRows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnvComponent)
};

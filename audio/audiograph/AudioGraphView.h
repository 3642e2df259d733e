#pragma once

#include "audio/audiograph/ModuleBox.h"
#include "audio/audiograph/ModuleImages.h"
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class Agg2D;
class AudioGraphComponent;
class UIDGenerator;
class UndoManagerEx;

/** The colour of pins, graph nodes and connections of that media type. */
juce::Colour getPinColourForMediaType (VOXE::MediaType type) noexcept;

//==============================================================================
/**
    The canvas of the modular graph editor. It shows one graph at a time (the top-level
    graph or one of its sub-graphs) inside the editor's viewport, draws it, keeps the
    modules' cached pictures up to date, and works out what lies under the pointer.

    It holds a reference on the graph it shows and on the top-level graph it registered
    with as listener, so that neither can go while the view still reads it. Hover and
    drag state point at modules, pins and connections without owning them: connections
    can disappear without a notification (an undone connection), so that state is checked
    against the shown graph before every use and dropped when it is gone.

    Positions are pixels of the view divided by the shown graph's zoom (graph coordinates).

    Message thread only; the 50 ms timer is the editor's one animation clock.
*/
class AudioGraphView : public juce::Component,
                       public juce::TextEditor::Listener,
                       public juce::ChangeListener,
                       public juce::ChangeBroadcaster,
                       public juce::Timer,
                       public VOXE::GraphListener,
                       public VOXE::JUCEAudioPluginModule::Listener
{
public:
    enum DragMode
    {
        modeNone = 0,
        modeConnect = 1,
        modeMove = 2,
        modeGain = 3,
        modeRubberBand = 4
    };

    /** The pin dialog, declared with its own header. */
    class EditPinPropertiesComponent;

    static constexpr int refreshIntervalMs = 50;
    static constexpr int defaultSnapDistance = 15;

    AudioGraphView (UndoManagerEx& undoManager, AudioGraphComponent& owner,
                    juce::ApplicationCommandManager& commandManager, UIDGenerator& eventIdGenerator);
    ~AudioGraphView() override;

    //==============================================================================
    // The shown graph

    /** Shows this graph (null shows none): moves the listener registration and the
        level-following request over to it and makes its modules' pictures. */
    void setAudioGraph (VOXE::Graph* graph);
    VOXE::Graph* getAudioGraph() const noexcept                 { return audioGraph; }

    /** The top-level graph the view is registered with, or null. */
    VOXE::Graph* getRegisteredTopLevelGraph() const noexcept    { return registeredTopLevelGraph; }

    /** The right and bottom edges of the shown graph's content; 100 x 100 without a graph. */
    void getAudioGraphSize (int& width, int& height) const;

    /** Sizes the view to its content, never smaller than the viewport's visible area. */
    void autoSize();

    /** Shows the parent of the shown graph; nothing while a mouse button is down. */
    void goBack();

    /** Asks for a file and saves the shown graph into it. */
    void saveCurrentGraph();

    /** Shows the "Node Properties" form for the pin, with the hardware row (and the rows
        of its kind) when withHardware is set, else the name only; true when it was
        confirmed, and its values are then in the pin. */
    bool editPinProperties (VOXE::Pin* pin, bool withHardware);

    /** Runs the component as the content of a modal dialog window; the modal result. */
    int showDialog (const juce::String& title, juce::Component* content);

    //==============================================================================
    // Settings the editor component passes on

    void setSnapDistance (int pixels) noexcept                  { snapDistance = pixels; }
    int getSnapDistance() const noexcept                        { return snapDistance; }
    void setMainWindowHandle (void* handle) noexcept            { mainWindowHandle = handle; }
    void* getMainWindowHandle() const noexcept                  { return mainWindowHandle; }

    /** The background the editor component paints behind the view. */
    void setBackground (const juce::Image& tiledImage, int tileWidth, int tileHeight);
    const juce::Image& getBackgroundImage() const noexcept      { return backgroundImage; }

    //==============================================================================
    // Hit-testing and cursors

    /** Recomputes what lies under the point (graph coordinates). */
    void computeMouseOverStuff (juce::Point<float> p);
    void determineMouseOverModuleOrPin (juce::Point<float> p, VOXE::Module*& module, VOXE::Pin*& pin) const;
    VOXE::Connection* determineMouseOverConnection (juce::Point<float> p, bool& overCentre) const;
    bool checkMouseOverConnection (const VOXE::Connection& connection, juce::Point<float> p, bool& overCentre) const;
    static float distanceFromCurve (juce::Point<float> p, juce::Line<float> curve) noexcept;
    static float distanceFromTo (juce::Point<float> a, juce::Point<float> b) noexcept;
    /** Whether a press at pixel x on this pin moves it (graph nodes, by their outer half). */
    bool shouldMovePin (const VOXE::Pin* pin, int x) const;
    bool canConnectPins (VOXE::Pin* a, VOXE::Pin* b, bool refuseDuplicates) const;
    juce::Rectangle<float> getMouseSelectionRect() const noexcept;
    void setAppropriateMouseCursor (int x, int y);
    /** The index of the custom cursor setAppropriateMouseCursor picks, or one of the
        framework cursors as -1 (normal arrow) or -2 (dragging hand). */
    int getAppropriateMouseCursorIndex (int x) const;

    VOXE::Module* getHoveredModule() const noexcept             { return hoveredModule; }
    VOXE::Pin* getHoveredPin() const noexcept                   { return hoveredPin; }
    VOXE::Connection* getHoveredConnection() const noexcept     { return hoveredConnection; }
    bool isMouseOverConnectionCentre() const noexcept           { return mouseOverConnectionCentre; }

    /** Drops the hover and drag state that no longer belongs to the shown graph. */
    void forgetObjectsNoLongerShown();

    //==============================================================================
    // Gesture state (the gestures set it)

    DragMode getDragMode() const noexcept                       { return dragMode; }
    /** Starts a drag of that kind at a point in graph coordinates. */
    void beginDrag (DragMode mode, juce::Point<float> start);
    /** One drag step: m in view pixels, delta from the drag start (truncated). */
    void mouseDragInternal (juce::Point<float> m, juce::Point<int> delta);
    void endDrag();

    /** Selects every module of the shown graph. */
    void selectAllModules();
    /** Removes the selected modules and nodes of the shown graph as one undoable step,
        closing the editor windows of the modules that go, inside removed sub-graphs too. */
    void removeSelectedObjects();

    juce::Point<float> getDragStartPosition() const noexcept    { return dragStartPosition; }
    juce::Point<float> getDragCurrentPosition() const noexcept  { return dragCurrentPosition; }
    juce::Point<float> getMousePosition() const noexcept        { return mousePosition; }
    bool isMenuOrRenameActive() const noexcept                  { return menuOrRenameActive; }

    UndoManagerEx& getUndoManager() const noexcept              { return undoManager; }
    juce::ApplicationCommandManager& getCommandManager() const noexcept { return commandManager; }
    UIDGenerator& getEventIdGenerator() const noexcept          { return eventIdGenerator; }

    //==============================================================================
    // Popup menus and their edits (AudioGraphView_Menus.cpp)

    enum MenuItemIds
    {
        inputPinItemBase = 10,
        outputPinItemBase = 20,
        addNewGraphItem = 50,
        addGraphFromFileItem = 52,
        addPianoRollItem = 54,
        noPluginsItem = 9999,

        deleteSelectionItem = 1,
        renameItem = 2,
        packUpItem = 30,
        unpackItem = 31,
        automationInputItemBase = 1000,

        removeNodeConnectionsItem = 1,
        deleteSelectionFromNodeItem = 3,
        deleteNodeItem = 4,

        removeConnectionItem = 1
    };

    /** The conversations the menus hold with the user. Each one left empty is the real
        dialog; tests put their answers in instead. */
    struct MenuDialogs
    {
        /** Shows the menu; the chosen item id, 0 when dismissed. */
        std::function<int (const juce::PopupMenu&)> showMenu;
        /** The "Node Properties" form for a new pin; true when confirmed. */
        std::function<bool (VOXE::Pin*, bool withHardware)> editNewPin;
        /** The graph file to add; a non-existent file when cancelled. */
        std::function<juce::File()> chooseGraphFile;
        std::function<void (const juce::String& message)> showAlert;
    };

    MenuDialogs& getMenuDialogs() noexcept                      { return menuDialogs; }

    /** The secondary click: shows the menu of what lies under the pointer and applies
        the choice. False when the press handling must end here (the rename editor is open). */
    bool showPopupMenuForPress (const juce::MouseEvent& e);

    /** The menus as the press shows them, built from the view's present state. */
    juce::PopupMenu createBackgroundMenu() const;
    juce::PopupMenu createModuleMenu (VOXE::Module& module) const;
    juce::PopupMenu createNodeMenu (VOXE::Pin& pin) const;
    juce::PopupMenu createConnectionMenu() const;

    /** Apply a chosen id; 0 does nothing. pressPosition is where the press happened, in
        the view: new modules take it as their place. */
    void applyBackgroundMenuResult (int itemId, juce::Point<float> pressPosition);
    /** False when the choice opened the rename editor. */
    bool applyModuleMenuResult (int itemId, VOXE::Module& module);
    void applyNodeMenuResult (int itemId, VOXE::Pin& pin);
    void applyConnectionMenuResult (int itemId, VOXE::Connection& connection);

    static void addAddPinItems (juce::PopupMenu& menu, int inputBase, int outputBase,
                                bool inputAudio, bool inputEvents, bool inputAutomation,
                                bool outputAudio, bool outputEvents, bool outputAutomation);
    /** The new pin an add-node id asks for, owned by the caller until an action adds it. */
    VOXE::Pin* createPinForResult (int result, int inputBase, int outputBase);
    static bool canPinBeRemoved (VOXE::Pin* pin);
    bool areAllSelectedGraphObjectsGraphs() const;

    /** Adds the sub-graph saved in the file (its ".gra" namesake) at the point; a file
        that is not a graph file, or holds a graph that does not restore, is refused with
        an alert. */
    void addGraphModuleFromFile (const juce::File& chosen, juce::Point<float> position);

    void renameModule (VOXE::Module* module);
    void renameFinished (bool accepted);
    VOXE::Module* getModuleBeingRenamed() const noexcept        { return moduleBeingRenamed; }
    juce::TextEditor& getRenameEditor() noexcept                { return renameEditor; }

    void textEditorTextChanged (juce::TextEditor&) override     {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    // End of popup menus and their edits.
    //==============================================================================

    //==============================================================================
    // Module pictures

    void createModuleImage (VOXE::Module* module);
    void createModuleImagesInGraph (VOXE::Graph* graph);
    void updateModuleImages (VOXE::Graph* graph, const juce::PluginDescription& description);

    //==============================================================================
    // Drawing

    /** Hover and drag state may point at objects an undo deleted without telling the
        view: paint drops what is gone (forgetObjectsNoLongerShown) before it reads any. */
    void paint (juce::Graphics&) override;
    void paintForSnapshot (juce::Graphics&);
    void paintBackground (juce::Graphics&);
    void drawGraph (juce::Graphics&, Agg2D&, VOXE::Graph* graph);
    void drawConnection (Agg2D&, VOXE::Connection* connection, VOXE::Connection* connectionToSkip);
    void drawModuleConnections (Agg2D&, VOXE::Module* module, VOXE::Connection* connectionToSkip);
    void drawConnection (Agg2D&, juce::Point<float> p1, juce::Point<float> p2, juce::Colour c1, float w1,
                         juce::Colour c2, float w2, float gain, float phase);
    void drawMultiplierCircle (Agg2D&, float cx, float cy, float size, float gain, juce::Colour track, juce::Colour value);
    void drawGraphPin (juce::Graphics&, VOXE::Pin* pin);
    void drawModuleImage (juce::Graphics&, VOXE::Module* module, bool isHovered);
    void drawModulePins (juce::Graphics&, Agg2D&, VOXE::Module* module);
    void drawModulePin (juce::Graphics&, Agg2D&, juce::Point<float> centre, VOXE::MediaType type, float size);
    void drawSmallLed (juce::Graphics&, int x, int y);
    void drawModule (juce::Graphics&, VOXE::Module* module, int x, int y, int w, int h, bool selected, bool skipBox);
    void drawModule (juce::Graphics&, int x, int y, int w, int h, int indent, const juce::String& name,
                     const juce::String& secondLine, bool selected, juce::Colour colour);

    /** Where connections attach: pin index counts one direction's pins over audio,
        events and automation in list order. */
    juce::Point<float> getPinPosition (const VOXE::Module* module, VOXE::Direction direction, unsigned index) const;
    juce::Point<float> getPinPosition (const VOXE::Pin* pin) const;
    juce::Point<float> getGraphPinCentre (const VOXE::Pin* pin) const;

    static float getAngleBetween (float dx, float dy) noexcept;
    static float safeFrac (float x) noexcept;
    static void getPoints (float x, float y, float angle, float distance, float& outX, float& outY) noexcept;

    //==============================================================================
    // Drawing: what the drawing adds to the view

    /** The colour a connection of that media type is drawn in: audio darkens down to half
        brightness as its gain falls from 1 to 0. */
    static juce::Colour getConnectionColour (VOXE::MediaType type, float multiplier) noexcept;
    /** How opaque (0 to 255) arrow heads are when the middle of a connection lies that far
        from its end: none on short connections, fading in up to full. */
    static int getArrowAlphaFactor (float distanceToEnd) noexcept;

    /** Device pixels per logical pixel of the module pictures: the screen's by default. */
    void setPictureScale (int scale) noexcept                  { moduleImages.setScale (scale); }
    int getPictureScale() const noexcept                        { return moduleImages.getScale(); }

    //==============================================================================
    // Callbacks

    void graphChanged (VOXE::Graph* graph, NotificationReason reason, uint64_t a, uint64_t b) override;
    void graphDetachOrAttach (VOXE::Graph* graph, bool detach) override;
    void juceAudioPluginModuleCreatedSnapShot (VOXE::JUCEAudioPluginModule* module) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void moved() override;

    //==============================================================================
    // Gestures and entering sub-graphs

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    /** The view takes no key: the editor component's commands do. */
    bool keyPressed (const juce::KeyPress&) override            { return false; }

    /** Recollects the selection of the shown graph: modules in graph order, then nodes
        (inputs, outputs; audio, events, automation); with the flag, their positions too. */
    void updateSelectedGraphObjectsArray (bool withStartPositions);
    const juce::Array<VOXE::GraphObject*>& getSelectedGraphObjects() const noexcept { return selectedGraphObjects; }

    /** Opens the module's editor window; the application's shortcuts keep working in it. */
    void openEditorForModule (VOXE::JUCEModule* module);

    /** Shows the sub-graph as one undoable step, "Enter Graph Module". */
    void enterSubGraph (VOXE::Graph* subGraph);

    /** The connection a drag lifted off its input, or null. */
    VOXE::Connection* getConnectionBeingMoved() const noexcept  { return connectionBeingMoved; }
    VOXE::Pin* getDragSourcePin() const noexcept                { return dragSourcePin; }

    /** Switches the editor's shown graph; undone it shows the sub-graph's parent again. */
    class Undoableaction_Enter_Module : public juce::UndoableAction
    {
    public:
        Undoableaction_Enter_Module (AudioGraphComponent& editor, VOXE::Graph* graph);
        ~Undoableaction_Enter_Module() override;

        bool perform() override;
        bool undo() override;

    private:
        AudioGraphComponent& editor;
        VOXE::Graph* graph;

        JUCE_DECLARE_NON_COPYABLE (Undoableaction_Enter_Module)
    };

    /** Paint's hook for a hint about leaving the sub-graph; there is none to draw. */
    void showReturnToMainGraphMessage (juce::Graphics&) {}

private:
    // Gestures: what a press held, checked before each step and the release, since keys
    // (undo, redo, Delete) may take it out of the graph while the button is down.
    void pressWithLeftButton (const juce::MouseEvent&);
    void liftConnectionOffPin (VOXE::Pin* pin, float pressY);
    void updateSelectionForPress (const juce::MouseEvent&);
    void selectObjectsInRubberBand();
    void finishConnectionDrag();
    bool gestureLostWhatItHolds() const;
    void abandonGesture();
    bool isShownPin (const VOXE::Pin*) const;
    bool isShownConnection (const VOXE::Connection*) const;
    bool isShownObject (const VOXE::GraphObject*) const;
    /** Each module of the shown graph in graph order, then each of its nodes: inputs,
        outputs, each audio, events, automation. */
    void forEachSelectableObject (const std::function<void (VOXE::GraphObject&)>& f) const;

    bool gestureDrawsFromPin = false, gestureLiftedConnection = false;
    int gestureSelectionSize = 0;

    void loadSVGs();
    void retainShownGraphs (VOXE::Graph* shown);
    void releaseShownGraphs();
    /** Shows the top-level graph when the shown one has left the tree the view registered with. */
    void followShownGraphOutOfTree();
    void autoScrollStep();
    float getZoom() const noexcept;
    void forgetStateOfShownGraph() noexcept;
    void stopListeningToPluginModules();

    juce::Image pianoRollImage, graphModuleImage;
    AudioGraphComponent& owner;
    void* mainWindowHandle = nullptr;
    int snapDistance = defaultSnapDistance;
    juce::Point<float> dragStartPosition, mousePosition, dragCurrentPosition;
    VOXE::Pin* dragSourcePin = nullptr;
    VOXE::Module* hoveredModule = nullptr;
    VOXE::Pin* hoveredPin = nullptr;
    VOXE::Graph* audioGraph = nullptr;
    bool menuOrRenameActive = false;
    juce::TextEditor renameEditor;
    VOXE::Module* moduleBeingRenamed = nullptr;
    VOXE::Connection* hoveredConnection = nullptr;
    bool mouseOverConnectionCentre = false;
    float gainAtDragStart = 0.0f;
    juce::Array<VOXE::GraphObject*> selectedGraphObjects, previousSelection;
    juce::Array<float> selectedObjectsStartX, selectedObjectsStartY;
    int backgroundTileWidth = 0, backgroundTileHeight = 0;
    juce::Image backgroundImage;
    VOXE::Connection* connectionBeingMoved = nullptr;
    DragMode dragMode = modeNone;
    UndoManagerEx& undoManager;
    juce::ApplicationCommandManager& commandManager;
    UIDGenerator& eventIdGenerator;
    bool animationTick = false;

    // Popup menus and their edits.
    void addPluginForMenuId (int itemId, juce::Point<float> position);
    void addNodeToShownGraph (int itemId);
    void addPinToModule (int itemId, VOXE::Module& module);
    void addAutomationInputPin (int parameterIndex, VOXE::Module& module);
    void addPianoRoll (juce::Point<float> position);
    void addNewGraph (juce::Point<float> position);
    void packUpSelectedModules();
    void unpackSelectedGraphs();
    void connectNewPluginToDefaultNodes (VOXE::JUCEAudioPluginModule& module);
    bool confirmNewPin (VOXE::Pin* pin, bool withHardware);
    void showMenuAlert (const juce::String& message);
    juce::Array<VOXE::Module*> getSelectedModulesOfShownGraph (bool graphsOnly) const;
    MenuDialogs menuDialogs;
    juce::Random pinPlacement;

    /** The top-level graph the view registered with, held until it unregisters. */
    VOXE::Graph* registeredTopLevelGraph = nullptr;

    // Drawing: the renderer of the module pictures.
    ModuleImages moduleImages { ModuleImages::screenScale() };

    JUCE_DECLARE_NON_COPYABLE (AudioGraphView)
};

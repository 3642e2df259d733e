// The graph view's popup menus: each is built as a plain menu from the view's state, then
// the chosen id is applied apart from it, as one named step of the graph's undo history.
// Also the inline editor that renames a module.

#include "audio/audiograph/AudioGraphView.h"

#include "audio/audiograph/AudioGraphNew_UndoableActions.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "misc/Chunk.h"
#include "misc/UndoManagerEx.h"
#include "misc/utils.h"

#include <vector>

namespace
{
    // The position in this table is the kind number: 0 mono audio, 1 stereo audio, 2 events, 3
    // automation. addAddPinItems adds it to an id base and createPinForResult gets it back from
    // the id's last digit, so the order here, the four flags there and that decoding must change
    // together.
    const char* const pinKindTexts[] = { "Audio Node (Mono)", "Audio Node (Stereo)", "Events Node", "Automation Node" };

    constexpr float newModuleWidth = 100.0f, newModuleHeight = 32.0f;
    constexpr float newPinWidth = 25.0f, newPinHeight = 10.0f;
    constexpr int renameEditorHeight = 22;

    // A graph is itself a module, so its own pins have the graph as their parent module. Such a
    // pin is called a node in this file, as opposed to a pin of a module inside the graph, and the
    // two are deleted and disconnected in different ways.
    bool isNodeOf (const VOXE::Graph* graph, const VOXE::Pin& pin) noexcept
    {
        return graph != nullptr && pin.getParentModule() == graph;
    }

    /** The module's first pin of that direction and type, or null. */
    VOXE::Pin* firstPin (const VOXE::Module& module, VOXE::Direction direction, VOXE::MediaType type)
    {
        return module.getPin (direction, type, 0);
    }

    /** The selected nodes of the graph: inputs, then outputs; each audio, events, automation. */
    juce::Array<VOXE::Pin*> getSelectedNodes (const VOXE::Graph& graph)
    {
        juce::Array<VOXE::Pin*> nodes;

        for (int direction = 0; direction < VOXE::numDirections; ++direction)
            for (int type = 0; type < VOXE::numMediaTypes; ++type)
                for (unsigned i = 0; i < graph.getNumPins (direction, type); ++i)
                    if (auto* pin = graph.getPin ((VOXE::Direction) direction, (VOXE::MediaType) type, (int) i); pin->isSelected())
                        nodes.add (pin);

        return nodes;
    }

    /** The plugin's parameters, as its host sees them. */
    const juce::Array<juce::AudioProcessorParameter*>& parametersOf (juce::AudioPluginInstance& plugin)
    {
        return plugin.getParameters();
    }

    // Used both for the text in the parameter menu and for the name of the pin made from it, so
    // that the two agree.
    constexpr int maxParameterNameLength = 1024;

    /**
        The first action of a transaction that takes modules out of a graph. Undone last,
        it puts the modules back in the order they rendered in before: the other actions
        bring back what they took by appending it, so a graph would otherwise come back
        with the same modules in another order, and save and render differently.
    */
    class KeepModuleOrder : public juce::UndoableAction
    {
    public:
        // The action stays in the undo history long after the menu is gone, so it holds its own
        // reference to the graph and gives it up only when the history deletes the action.
        explicit KeepModuleOrder (VOXE::Graph& graphToKeep) : graph (graphToKeep)  { graph.retain(); }
        ~KeepModuleOrder() override                                                 { graph.release(); }

        // Changes nothing in the graph and only records the order, which is why it has to run
        // before the actions that take modules out. A redo calls it again and records the order
        // afresh.
        bool perform() override
        {
            order.assign (graph.getModules(), graph.getModules() + graph.getNumModules());
            return true;
        }

        // With A, B, C recorded and B brought back at the end as A, C, B, the first step puts B
        // before C and the second finds A already before B. Where the modules don't match the
        // record, it still returns true, because the undo manager takes false as a failure and
        // throws its history away.
        bool undo() override
        {
            // Compared by address: a module missing now is not touched.
            if (graph.getNumModules() != order.size())
                return true;

            // The sizes are equal by now, so finding each recorded module in the graph means that
            // it holds exactly the recorded set. Only after this are the stored addresses used for
            // moving anything.
            for (auto* module : order)
                if (graph.indexOfModule (module) < 0)
                    return true;

            // Back to front, each one just before its successor: the tail is in order after each step.
            for (auto i = order.size(); i-- > 1;)
                graph.makeSureModuleIsInFrontOfModuleInRenderingList (order[i - 1], order[i]);

            return true;
        }

    private:
        VOXE::Graph& graph;
        // Plain addresses without a reference: they don't keep a module alive, and undo() looks
        // each one up in the graph before it relies on it.
        std::vector<VOXE::Module*> order;
    };

    // Blocks until the dialog closes. Cancelling gives an empty juce::File, which
    // addGraphModuleFromFile takes as nothing chosen.
    juce::File askForGraphFile()
    {
        juce::FileChooser chooser ("Open Graph", juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*.gra", true);
        return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
    }
}

//==============================================================================
bool AudioGraphView::showPopupMenuForPress (const juce::MouseEvent& e)
{
    // The menu runs modally while the view goes on getting mouse events, so a press that arrives
    // during a menu or a rename must not open a second one.
    if (audioGraph == nullptr || menuOrRenameActive)
        return true;

    // Runs the menu modally, or hands it to the replacement in menuDialogs, and returns the chosen
    // id, 0 when dismissed. The flag is cleared before the result is applied: renameModule sets it
    // again for the time of the rename, and clearing it later would undo that.
    auto showMenu = [this] (const juce::PopupMenu& menu)
    {
        menuOrRenameActive = true;
        auto result = menuDialogs.showMenu != nullptr ? menuDialogs.showMenu (menu)
                                                      : juce::PopupMenu (menu).show();
        menuOrRenameActive = false;
        return result;
    };

    // Becomes false only when the choice opened the rename editor. The refresh at the end is then
    // left out, and renameFinished does it when the editor closes.
    bool pressContinues = true;

    // What the menu was opened on is used only while it is still in the shown graph: the
    // view's clock drops what has gone from the hover state while the menu is open.
    if (auto* pin = hoveredPin)
    {
        // The local pointer may dangle once the menu returns, so it is first only compared with
        // the hover field. The pin is passed on when the field still holds the same address, and
        // otherwise the choice is dropped. The module and connection branches follow the same
        // pattern.
        const auto result = showMenu (createNodeMenu (*pin));
        forgetObjectsNoLongerShown();

        if (hoveredPin == pin)
            applyNodeMenuResult (result, *pin);
    }
    else if (auto* module = hoveredModule)
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        const auto result = showMenu (createModuleMenu (*module));
        forgetObjectsNoLongerShown();

        if (hoveredModule == module)
            pressContinues = applyModuleMenuResult (result, *module);
    }
    else if (auto* connection = hoveredConnection)
    {
        const auto result = showMenu (createConnectionMenu());
        forgetObjectsNoLongerShown();

        if (hoveredConnection == connection)
            applyConnectionMenuResult (result, *connection);
    }
    else
    {
        applyBackgroundMenuResult (showMenu (createBackgroundMenu()), e.position);
    }

    if (pressContinues)
    {
        // The menu's edit may have removed what lay under the pointer.
        forgetObjectsNoLongerShown();
        // Hit testing works in unzoomed coordinates: at a zoom of 1.5, a pointer 300 pixels into
        // the view is at 200 in the graph.
        mousePosition = getMouseXYRelative().toFloat() / getZoom();
        computeMouseOverStuff (mousePosition);
        repaint();
    }

    return pressContinues;
}

//==============================================================================
juce::PopupMenu AudioGraphView::createBackgroundMenu() const
{
    // The ids in this submenu are given out by the plugin tool box. applyBackgroundMenuResult
    // passes it each id that it doesn't recognise as its own, so the view's item ids must not
    // overlap with the tool box's.
    juce::PopupMenu plugins (AudioPluginToolBox::getInstance()->getPluginsPopupMenu());

    // JUCE greys out a submenu without items, so this disabled entry keeps it open to the user and
    // tells why there is nothing to pick. Its id is also ignored when results are applied.
    if (plugins.getNumItems() == 0)
        plugins.addItem (noPluginsItem, "No Plugins in list! Please go to Preferences and scan for plugins first!", false);

    juce::PopupMenu menu;
    menu.addSubMenu ("Add Plugin", plugins);
    menu.addSeparator();
    menu.addItem (addPianoRollItem, "Add Piano Roll");
    menu.addSeparator();
    addAddPinItems (menu, inputPinItemBase, outputPinItemBase, true, true, true, true, true, true);
    menu.addSeparator();
    menu.addItem (addNewGraphItem, "Add New Graph Module");
    menu.addItem (addGraphFromFileItem, "Add Graph Module from File");
    return menu;
}

juce::PopupMenu AudioGraphView::createModuleMenu (VOXE::Module& module) const
{
    juce::PopupMenu menu;
    menu.addItem (deleteSelectionItem, "Delete selected objects");
    menu.addItem (renameItem, "Rename");
    menu.addItem (packUpItem, "Pack up into sub-Graph");
    // Enabled only if the whole selection consists of graphs, while unpackSelectedGraphs itself
    // simply picks the graphs out of the selection.
    menu.addItem (unpackItem, "Unpack", areAllSelectedGraphObjectsGraphs());
    menu.addSeparator();

    auto* pluginModule = dynamic_cast<VOXE::JUCEAudioPluginModule*> (&module);

    // Modules other than plugins get the general submenus, limited to the kinds they say they
    // accept. A plugin module can only gain automation inputs, each tied to one of its parameters,
    // and gets no extra submenu if it has no plugin instance or no parameters.
    if (pluginModule == nullptr)
    {
        using namespace VOXE;
        addAddPinItems (menu, inputPinItemBase, outputPinItemBase,
                        module.canPinBeAdded (In, Audio), module.canPinBeAdded (In, Events), module.canPinBeAdded (In, Automation),
                        module.canPinBeAdded (Out, Audio), module.canPinBeAdded (Out, Events), module.canPinBeAdded (Out, Automation));
        return menu;
    }

    auto* plugin = pluginModule->getPlugin();

    if (plugin == nullptr || parametersOf (*plugin).isEmpty())
        return menu;

    juce::PopupMenu parameters;

    for (int i = 0; i < parametersOf (*plugin).size(); ++i)
    {
        // A parameter takes one automation input at most. If a pin already has parameterIndex 3,
        // the item with id automationInputItemBase + 3 is shown disabled; the index is also what
        // applyModuleMenuResult gets back by subtracting the base.
        bool alreadyBound = false;

        for (unsigned p = 0; p < module.getNumPins (VOXE::In, VOXE::Automation); ++p)
            if (auto* pin = dynamic_cast<VOXE::AutomationPin*> (module.getPin (VOXE::In, VOXE::Automation, (int) p)))
                alreadyBound = alreadyBound || pin->parameterIndex == (unsigned) i;

        parameters.addItem (automationInputItemBase + i, parametersOf (*plugin)[i]->getName (maxParameterNameLength), ! alreadyBound);
    }

    menu.addSubMenu ("Add Automation Input Node", parameters);
    return menu;
}

juce::PopupMenu AudioGraphView::createNodeMenu (VOXE::Pin& pin) const
{
    juce::PopupMenu menu;

    // A node of the shown graph is a selectable object and goes through the deletion of the whole
    // selection. A module's pin is deleted alone, and the item is offered only if its module
    // allows the removal.
    if (isNodeOf (audioGraph, pin))
        menu.addItem (deleteSelectionFromNodeItem, "Delete selected objects");
    else if (canPinBeRemoved (&pin))
        menu.addItem (deleteNodeItem, "Delete Node");

    menu.addItem (removeNodeConnectionsItem, "Remove connections from Node");
    return menu;
}

juce::PopupMenu AudioGraphView::createConnectionMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (removeConnectionItem, "Remove connection");
    return menu;
}

void AudioGraphView::addAddPinItems (juce::PopupMenu& menu, int inputBase, int outputBase,
                                     bool inputAudio, bool inputEvents, bool inputAutomation,
                                     bool outputAudio, bool outputEvents, bool outputAutomation)
{
    auto kinds = [] (int base, bool audio, bool events, bool automation)
    {
        // The audio flag stands twice because mono and stereo are separate items of one media
        // type. The array must follow the order of pinKindTexts.
        const bool enabled[] = { audio, audio, events, automation };
        juce::PopupMenu submenu;

        for (int kind = 0; kind < 4; ++kind)
            submenu.addItem (base + kind, pinKindTexts[kind], enabled[kind]);

        return submenu;
    };

    menu.addSubMenu ("Add Input Node", kinds (inputBase, inputAudio, inputEvents, inputAutomation));
    menu.addSubMenu ("Add Output Node", kinds (outputBase, outputAudio, outputEvents, outputAutomation));
}

//==============================================================================
void AudioGraphView::applyBackgroundMenuResult (int itemId, juce::Point<float> pressPosition)
{
    // An id of 0 means that the menu was dismissed. It has to be caught here, since the last
    // branch below would hand it to the plugin tool box.
    if (audioGraph == nullptr || itemId == 0 || itemId == noPluginsItem)
        return;

    if ((itemId >= inputPinItemBase && itemId < inputPinItemBase + 4)
        || (itemId >= outputPinItemBase && itemId < outputPinItemBase + 4))
        addNodeToShownGraph (itemId);
    else if (itemId == addPianoRollItem)
        addPianoRoll (pressPosition);
    else if (itemId == addNewGraphItem)
        addNewGraph (pressPosition);
    else if (itemId == addGraphFromFileItem)
        addGraphModuleFromFile (menuDialogs.chooseGraphFile != nullptr ? menuDialogs.chooseGraphFile() : askForGraphFile(),
                                pressPosition);
    else
        addPluginForMenuId (itemId, pressPosition);
}

// Returns false only when a rename has begun, which tells showPopupMenuForPress to leave the
// pointer state alone. A choice that does nothing, or a module no longer in the graph, still
// returns true.
bool AudioGraphView::applyModuleMenuResult (int itemId, VOXE::Module& module)
{
    if (audioGraph == nullptr || audioGraph->indexOfModule (&module) < 0)
        return true;

    // Parameter ids have no upper limit, as they grow with the plugin's parameter count. The
    // module's type therefore decides, along with the number, whether an id means a new pin or a
    // parameter.
    const bool isPluginModule = dynamic_cast<VOXE::JUCEAudioPluginModule*> (&module) != nullptr;

    if (itemId == deleteSelectionItem)
        removeSelectedObjects();
    else if (itemId == renameItem)
        return renameModule (&module), false;
    else if (itemId == packUpItem)
        packUpSelectedModules();
    else if (itemId == unpackItem)
        unpackSelectedGraphs();
    else if (! isPluginModule && ((itemId >= inputPinItemBase && itemId < inputPinItemBase + 4)
                                  || (itemId >= outputPinItemBase && itemId < outputPinItemBase + 4)))
        addPinToModule (itemId, module);
    else if (isPluginModule && itemId >= automationInputItemBase)
        addAutomationInputPin (itemId - automationInputItemBase, module);

    return true;
}

void AudioGraphView::applyNodeMenuResult (int itemId, VOXE::Pin& pin)
{
    auto* module = pin.getParentModule();

    if (audioGraph == nullptr || module == nullptr || itemId == 0)
        return;

    // For a node, the sides are swapped when connections are removed: an input node of the graph
    // feeds the modules inside it, so its inner connections are its outgoing ones, and an output
    // node's are its incoming ones. A module's pin loses both directions.
    const bool isNode = isNodeOf (audioGraph, pin);

    // A pin that is no node must belong to a module directly inside the shown graph. This turns
    // down a pin whose module has moved elsewhere or has no parent graph any more.
    if (! isNode && module->getParentGraph() != audioGraph)
        return;

    if (itemId == deleteNodeItem && ! isNode && canPinBeRemoved (&pin))
    {
        undoManager.beginNewTransaction ("Modular View: Remove Pin");
        undoManager.perform (new VOXE::Undoableaction_Graph_Module_Remove_Pin (&pin));
    }
    else if (itemId == deleteSelectionFromNodeItem && isNode)
    {
        removeSelectedObjects();
    }
    else if (itemId == removeNodeConnectionsItem)
    {
        // Only the connections inside the shown graph: a node's other side lies in the parent.
        const int direction = ! isNode ? VOXE::BothDirections
                                       : (pin.getDirection() == VOXE::In ? VOXE::Out : VOXE::In);
        pin.removeAllConnections (direction, true);
    }
}

void AudioGraphView::applyConnectionMenuResult (int itemId, VOXE::Connection& connection)
{
    if (itemId != removeConnectionItem || audioGraph == nullptr)
        return;

    undoManager.beginNewTransaction ("Modular View: Disconnect Pins");
    undoManager.perform (new VOXE::Undoableaction_Graph_Disconnect_Pins (connection.getDestinationPin(),
                                                                         connection.getSourcePin()));
    // The hover must not go on pointing at a connection that was just taken out.
    // showPopupMenuForPress works out afterwards what now lies under the pointer.
    hoveredConnection = nullptr;
}

//==============================================================================
VOXE::Pin* AudioGraphView::createPinForResult (int result, int inputBase, int outputBase)
{
    // The decoding below rests on two rules for the bases: the input range lies below the output
    // range, and each base is a multiple of 10. With bases of 20 and 30, for instance, 33 would
    // give direction Out and kind 3, an automation pin. Breaking either rule yields the wrong pin
    // without an error in a release build.
    jassert ((result >= inputBase && result < inputBase + 4) || (result >= outputBase && result < outputBase + 4));
    juce::ignoreUnused (inputBase);

    const auto direction = result < outputBase ? VOXE::In : VOXE::Out;
    const int kind = result % 10;
    const auto type = kind <= 1 ? VOXE::Audio : (kind == 2 ? VOXE::Events : VOXE::Automation);
    const auto name = juce::String (VOXE::getMediaTypeName (type)) + " " + VOXE::getDirectionName (direction);

    VOXE::Pin* pin = nullptr;

    // The kind doubles as the channel count less one: kind 0 makes a pin with 1 channel, kind 1 a
    // pin with 2.
    if (type == VOXE::Audio)
        pin = new VOXE::AudioPin (direction, name, kind + 1, 0);
    else if (type == VOXE::Events)
        pin = new VOXE::EventPin (direction, name, 0);
    else
        pin = new VOXE::AutomationPin (direction, name, 0, 0, 0, 1);

    // Spreads new pins over a square from 100 to 200 on both axes, so that several added in a row
    // don't all land on one spot. addNodeToShownGraph replaces this with the place of the press.
    const auto x = 100.0f + 100.0f * pinPlacement.nextFloat();
    const auto y = 100.0f + 100.0f * pinPlacement.nextFloat();
    pin->setBounds (x, y, newPinWidth, newPinHeight);
    return pin;
}

bool AudioGraphView::canPinBeRemoved (VOXE::Pin* pin)
{
    if (pin == nullptr || pin->getParentModule() == nullptr)
        return false;

    return pin->getParentModule()->canPinBeRemoved (pin);
}

bool AudioGraphView::areAllSelectedGraphObjectsGraphs() const
{
    if (audioGraph == nullptr)
        return false;

    // The graph's own flags are the selection; a selected node is an object that is no graph.
    const auto modules = getSelectedModulesOfShownGraph (false);

    if (! getSelectedNodes (*audioGraph).isEmpty())
        return false;

    for (auto* module : modules)
        if (! module->isGraph())
            return false;

    // An empty selection passes the loop above without a single test, so it has to be turned down
    // here or Unpack would be enabled with nothing to unpack.
    return ! modules.isEmpty();
}

juce::Array<VOXE::Module*> AudioGraphView::getSelectedModulesOfShownGraph (bool graphsOnly) const
{
    // The result is a separate list of pointers in the graph's own order, so callers can walk it
    // while their actions change the graph's module list. Without a graph it is empty.
    juce::Array<VOXE::Module*> selected;

    if (audioGraph != nullptr)
        for (unsigned i = 0; i < audioGraph->getNumModules(); ++i)
            if (auto* module = audioGraph->getModule (i); module->isSelected() && (! graphsOnly || module->isGraph()))
                selected.add (module);

    return selected;
}

//==============================================================================
bool AudioGraphView::confirmNewPin (VOXE::Pin* pin, bool withHardware)
{
    // False means that the user gave the new pin up. The callers then perform no action, and the
    // pin goes with their reference.
    if (menuDialogs.editNewPin != nullptr)
        return menuDialogs.editNewPin (pin, withHardware);

    return editPinProperties (pin, withHardware);
}

void AudioGraphView::showMenuAlert (const juce::String& message)
{
    if (menuDialogs.showAlert != nullptr)
        menuDialogs.showAlert (message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getAppName ("Error"), message);
}

void AudioGraphView::addNodeToShownGraph (int itemId)
{
    auto* pin = createPinForResult (itemId, inputPinItemBase, outputPinItemBase);
    pin->setBounds (dragStartPosition.x, dragStartPosition.y, newPinWidth, newPinHeight);
    // This reference keeps the pin alive through the modal form and the action. If the form is
    // refused, the release below gives it up and nothing enters the undo history. The graph is
    // tested after the form because it may have changed while the form was open.
    pin->retain();

    if (confirmNewPin (pin, true) && audioGraph != nullptr)
    {
        undoManager.beginNewTransaction ("Modular View: Add Pin");
        undoManager.perform (new VOXE::Undoableaction_Graph_Module_Add_Pin (audioGraph, pin));
    }

    pin->release();
}

void AudioGraphView::addPinToModule (int itemId, VOXE::Module& module)
{
    auto* pin = createPinForResult (itemId, inputPinItemBase, outputPinItemBase);
    pin->retain();

    // The form is modal: the module is looked for again, by address, once it is gone.
    if (confirmNewPin (pin, false) && audioGraph != nullptr && audioGraph->indexOfModule (&module) >= 0)
    {
        undoManager.beginNewTransaction ("Modular View: Add Pin to Module");
        undoManager.perform (new VOXE::Undoableaction_Graph_Module_Add_Pin (&module, pin));
    }

    pin->release();
}

void AudioGraphView::addAutomationInputPin (int parameterIndex, VOXE::Module& module)
{
    auto* pluginModule = dynamic_cast<VOXE::JUCEAudioPluginModule*> (&module);
    auto* plugin = pluginModule != nullptr ? pluginModule->getPlugin() : nullptr;

    // The menu was built earlier, so the index is checked against the plugin's present parameter
    // list before it is used.
    if (plugin == nullptr || ! juce::isPositiveAndBelow (parameterIndex, parametersOf (*plugin).size()))
        return;

    const auto name = parametersOf (*plugin)[parameterIndex]->getName (maxParameterNameLength);

    undoManager.beginNewTransaction ("Modular View: Add Automation Input Pin");
    // The pin keeps the parameter index, which is how createModuleMenu knows next time to disable
    // this parameter.
    undoManager.perform (new VOXE::Undoableaction_Graph_Module_Add_Pin (
        &module, new VOXE::AutomationPin (VOXE::In, name, (unsigned) parameterIndex)));
}

void AudioGraphView::addPluginForMenuId (int itemId, juce::Point<float> position)
{
    auto instance = AudioPluginToolBox::getInstance()->getAudioPluginInstanceForPopupMenuId (itemId);

    if (instance == nullptr || audioGraph == nullptr)
        return;

    // Has to be read before the next line: release() leaves the instance pointer null and passes
    // the plugin on to the module.
    const bool acceptsMidi = instance->acceptsMidi();
    auto* module = new VOXE::JUCEAudioPluginModule (instance.release());
    module->setBounds (position.x, position.y, newModuleWidth, newModuleHeight);
    createModuleImage (module);
    module->setListener (this);

    undoManager.beginNewTransaction ("Modular View: Add Plugin");

    // When perform fails, the undo manager deletes the action, and the module may go with it. It
    // is therefore not touched again.
    if (! undoManager.perform (new VOXE::Undoableaction_Graph_Add_Module (audioGraph, module)))
        return;

    openEditorForModule (module);

    // Only the very first plugin in a top-level graph is wired up by itself. No new transaction is
    // begun for this, so one undo takes away both the plugin and its connections.
    if (acceptsMidi && audioGraph->getParentGraph() == nullptr && audioGraph->getNumModules() == 1)
        connectNewPluginToDefaultNodes (*module);
}

void AudioGraphView::connectNewPluginToDefaultNodes (VOXE::JUCEAudioPluginModule& module)
{
    using namespace VOXE;
    auto& graph = *audioGraph;

    // Each pair runs from source to destination. The graph's input nodes act as sources for the
    // module, and the module's outputs feed the graph's output nodes. A pair with a missing end is
    // skipped, so a plugin without an events output still gets its audio connected.
    const std::pair<Pin*, Pin*> pairs[] = {
        { firstPin (graph, In, Events), firstPin (module, In, Events) },
        { firstPin (module, Out, Events), firstPin (graph, Out, Events) },
        { firstPin (graph, In, Audio), firstPin (module, In, Audio) },
        { firstPin (module, Out, Audio), firstPin (graph, Out, Audio) }
    };

    for (auto [source, destination] : pairs)
        if (source != nullptr && destination != nullptr)
            undoManager.perform (new Undoableaction_Graph_Connect_Pins (source, destination, 1.0f));
}

void AudioGraphView::addPianoRoll (juce::Point<float> position)
{
    auto* module = new PianoRollModule();
    module->setUndoManagerAndApplicationCommandManager (&undoManager, &commandManager);
    module->setPianoRollEventsUIDGenerator (&eventIdGenerator, false);
    module->setBounds (position.x, position.y, newModuleWidth, newModuleHeight);
    createModuleImage (module);

    undoManager.beginNewTransaction ("Modular View: Add Piano Roll");
    undoManager.perform (new VOXE::Undoableaction_Graph_Add_Module (audioGraph, module));
}

void AudioGraphView::addNewGraph (juce::Point<float> position)
{
    using namespace VOXE;
    auto* graph = new Graph();

    auto addNode = [graph] (Pin* pin, float x, float y)
    {
        pin->setBounds (x, y, newPinWidth, newPinHeight);
        graph->addPin (pin);
    };

    // The nodes are put in directly, without undo actions, because the graph isn't in use yet:
    // undoing the one action below removes it whole. These positions lie inside the new graph,
    // inputs at the left and outputs at the right, while the bounds set afterwards place it in the
    // shown graph.
    addNode (new AudioPin (In, "Audio In", 2, 0), 10.0f, 10.0f);
    addNode (new AudioPin (Out, "Audio Out", 2, 0), 800.0f, 10.0f);
    addNode (new EventPin (In, "Events In", 0), 10.0f, 30.0f);
    addNode (new EventPin (Out, "Events Out", 0), 800.0f, 30.0f);

    graph->setBounds (position.x, position.y, newModuleWidth, newModuleHeight);
    createModuleImage (graph);

    undoManager.beginNewTransaction ("Modular View: Add Graph");
    undoManager.perform (new Undoableaction_Graph_Add_Module (audioGraph, graph));
}

void AudioGraphView::addGraphModuleFromFile (const juce::File& chosen, juce::Point<float> position)
{
    if (audioGraph == nullptr || chosen == juce::File())
        return;

    // Replaces whatever extension was chosen: picking song.txt looks for song.gra beside it. If
    // there is no such file, the method ends without a message, unlike a file that exists but
    // can't be loaded.
    const auto file = chosen.withFileExtension ("gra");

    if (! file.existsAsFile())
        return;

    VOXE::Graph* graph = nullptr;
    {
        juce::MouseCursor::showWaitCursor();
        std::unique_ptr<juce::FileInputStream> stream (file.createInputStream());

        if (stream != nullptr && VOXE::checkGraphHeaderAndChecksum (*stream) == VOXE::GraphFile::valid)
        {
            Chunk chunk (0, "");
            chunk.read (*stream);

            graph = new VOXE::Graph();
            // Holds the graph until the action has been performed. On a failed restore, the
            // exchange below releases it and sets the pointer to null in one go, so that the test
            // after the block sees the failure.
            graph->retain();
            graph->prepareToPlay (audioGraph->getSampleRate(), audioGraph->getMaxBlockSize(), false);

            // A file can pass its checksum and still hold no graph this version reads.
            if (graph->restoreFromChunk (chunk))
                createModuleImage (graph);
            else
                std::exchange (graph, nullptr)->release();
        }

        juce::MouseCursor::hideWaitCursor();
    }

    // Reached with null in three cases: the stream couldn't be opened, the header or checksum was
    // wrong, or the restore failed. The wait cursor is already hidden by then, so it doesn't stay
    // on during the alert.
    if (graph == nullptr)
    {
        showMenuAlert ("Wrong file type or file corrupt!");
        return;
    }

    float x = 0, y = 0, w = 0, h = 0;
    // The graph keeps the width and height restored from the file; only its position changes, to
    // where the menu was opened.
    graph->getBounds (x, y, w, h);
    graph->setBounds (position.x, position.y, w, h);

    undoManager.beginNewTransaction ("Modular View: Add Graph from File");
    undoManager.perform (new VOXE::Undoableaction_Graph_Add_Module (audioGraph, graph));
    graph->release();
}

//==============================================================================
void AudioGraphView::packUpSelectedModules()
{
    auto modules = getSelectedModulesOfShownGraph (false);

    // Also covers a missing graph, for which the selection comes back empty, so the dereference
    // below needs no test of its own.
    if (modules.isEmpty())
        return;

    undoManager.beginNewTransaction ("Modular View: Pack up");
    // Must stay the first action of the transaction. Undo runs backwards, so it then puts the
    // order right after the packed modules are back.
    undoManager.perform (new KeepModuleOrder (*audioGraph));
    undoManager.perform (new VOXE::Undoableaction_Graph_Packup_Modules (audioGraph, modules.getRawDataPointer(),
                                                                        (unsigned) modules.size()));
}

void AudioGraphView::unpackSelectedGraphs()
{
    auto graphs = getSelectedModulesOfShownGraph (true);

    if (graphs.isEmpty())
        return;

    // Unpacking shares packing's name, so that the Edit menu reads the same both ways.
    undoManager.beginNewTransaction ("Modular View: Pack up");

    for (auto* module : graphs)
    {
        // The cast relies on the list having been gathered with graphsOnly set, so each entry has
        // answered true to isGraph().
        auto* graph = static_cast<VOXE::Graph*> (module);

        // The inner modules are about to be shown in this view, so their images are made while the
        // sub-graph still lists them.
        for (unsigned i = 0; i < graph->getNumModules(); ++i)
            createModuleImage (graph->getModule (i));

        undoManager.perform (new VOXE::Undoableaction_Graph_Unpack_Modules (audioGraph, graph));
    }
}

void AudioGraphView::removeSelectedObjects()
{
    if (audioGraph == nullptr)
        return;

    auto modules = getSelectedModulesOfShownGraph (false);

    // Both lists are complete before the first removal, as the actions change the very pins and
    // modules that the gathering walks through.
    const auto nodes = getSelectedNodes (*audioGraph);

    if (modules.isEmpty() && nodes.isEmpty())
        return;

    undoManager.beginNewTransaction ("Modular View: Remove selected object(s)");
    undoManager.perform (new KeepModuleOrder (*audioGraph));

    for (auto* module : modules)
    {
        // A removed module closes its own window; the windows of what a removed
        // sub-graph holds would outlive their modules.
        if (auto* withEditor = dynamic_cast<VOXE::JUCEModule*> (module))
            withEditor->closeEditor();

        if (module->isGraph())
        {
            VOXE::Graph::Iterator inside (static_cast<VOXE::Graph*> (module), true);

            while (auto* inner = inside.next())
                if (auto* withEditor = dynamic_cast<VOXE::JUCEModule*> (inner))
                    withEditor->closeEditor();
        }
    }

    // Modules go before nodes. An undo therefore restores the nodes first, then the modules, and
    // lastly their order through KeepModuleOrder.
    for (auto* module : modules)
        undoManager.perform (new VOXE::Undoableaction_Graph_Remove_Module (module));

    for (auto* pin : nodes)
        undoManager.perform (new VOXE::Undoableaction_Graph_Module_Remove_Pin (pin));

    forgetObjectsNoLongerShown();
    repaint();
}

//==============================================================================
void AudioGraphView::renameModule (VOXE::Module* module)
{
    if (module == nullptr)
        return;

    // This method returns while the rename is still going on. The flag stays set until
    // renameFinished clears it, which keeps popup menus from opening meanwhile.
    menuOrRenameActive = true;
    moduleBeingRenamed = module;

    float x = 0, y = 0, w = 0, h = 0;
    module->getBounds (x, y, w, h);

    renameEditor.setText (module->getName(), juce::dontSendNotification);
    renameEditor.setBounds ((int) x, (int) y, (int) w, renameEditorHeight);
    renameEditor.setSelectAllWhenFocused (true);
    // The editor has to be in the view and visible before it can take the keyboard focus, hence
    // the order of these two calls.
    addAndMakeVisible (renameEditor);
    renameEditor.grabKeyboardFocus();
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void AudioGraphView::renameFinished (bool)
{
    // Escape and a focus loss keep the typed name too: a rename is never undone here.
    forgetObjectsNoLongerShown();
    // Read only after the clean-up above, so a module that has left the graph is not renamed. The
    // field is emptied before the editor is removed, since the removal causes focus changes and a
    // nested call must find nothing left to rename.
    auto* module = std::exchange (moduleBeingRenamed, nullptr);
    removeChildComponent (&renameEditor);
    menuOrRenameActive = false;

    if (module != nullptr)
    {
        // The text is taken as it stands, even if empty. The image is made after the name is set
        // so that it is built from the new one.
        module->setName (renameEditor.getText());
        createModuleImage (module);
    }

    mousePosition = getMouseXYRelative().toFloat() / getZoom();
    computeMouseOverStuff (mousePosition);
    setAppropriateMouseCursor ((int) mousePosition.x, (int) mousePosition.y);
    repaint();
}

void AudioGraphView::textEditorReturnKeyPressed (juce::TextEditor&)   { renameFinished (true); }
void AudioGraphView::textEditorEscapeKeyPressed (juce::TextEditor&)   { renameFinished (false); }

// After Return or Escape, renameFinished has already detached the editor when its focus goes, so
// the parent test fails and the rename isn't ended twice. When the focus moves away by itself, the
// editor is still a child and the rename ends here.
void AudioGraphView::textEditorFocusLost (juce::TextEditor&)
{
    // Ending the rename takes the editor out of the view, which also takes its focus.
    if (renameEditor.getParentComponent() == this)
        renameFinished (false);
}

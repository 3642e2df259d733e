#pragma once

#include "audio/audiograph/VOXE/VOXE.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/*
    The undoable edits of the modular graph. Each only calls the graph's own editing
    operations, which do the locking and tell the listeners; what an action keeps is
    what lets it undo and redo after objects have left the graph. Graph objects are
    reference counted, and an action that may hold the last reference to a removed
    module or pin retains it.
*/
namespace VOXE
{

/** The connections of a pin or module, to be made again. */
using ConnectionRecord = std::vector<SimpleConnection>;

class Undoableaction_Graph_Module_Add_Pin : public juce::UndoableAction
{
public:
    Undoableaction_Graph_Module_Add_Pin (Module* module, Pin* pin);
    ~Undoableaction_Graph_Module_Add_Pin() override;

    bool perform() override;
    bool undo() override;

private:
    Module* module;
    Pin* pin;
};

class Undoableaction_Graph_Module_Remove_Pin : public juce::UndoableAction
{
public:
    explicit Undoableaction_Graph_Module_Remove_Pin (Pin* pin);
    ~Undoableaction_Graph_Module_Remove_Pin() override;

    bool perform() override;
    bool undo() override;

    Pin* getPin() const noexcept    { return pin; }

private:
    ConnectionRecord record;
    Module* module;
    Pin* pin;
    /** Where the pin stood among its module's pins of its direction and type. */
    int position = 0;
};

class Undoableaction_Graph_Connect_Pins : public juce::UndoableAction
{
public:
    Undoableaction_Graph_Connect_Pins (Pin* a, Pin* b, float multiplier);

    bool perform() override;
    bool undo() override;

private:
    Pin* a;
    Pin* b;
    float multiplier;
};

class Undoableaction_Graph_Disconnect_Pins : public juce::UndoableAction
{
public:
    /** The editor passes the destination pin as a and the source pin as b. */
    Undoableaction_Graph_Disconnect_Pins (Pin* a, Pin* b);

    bool perform() override;
    bool undo() override;

private:
    Pin* a;
    Pin* b;
    float rememberedMultiplier = 1.0f;
    bool wasConnected = false;
};

class Undoableaction_Graph_Add_Module : public juce::UndoableAction
{
public:
    Undoableaction_Graph_Add_Module (Graph* graph, Module* module);
    ~Undoableaction_Graph_Add_Module() override;

    bool perform() override;
    bool undo() override;

private:
    Module* module;
    Graph* graph;
};

class Undoableaction_Graph_Remove_Module : public juce::UndoableAction
{
public:
    explicit Undoableaction_Graph_Remove_Module (Module* module);
    ~Undoableaction_Graph_Remove_Module() override;

    bool perform() override;
    bool undo() override;

private:
    ConnectionRecord record;
    Graph* graph;
    Module* module;
};

/** Moving a selection of modules or pins: x and y are where the drag began, dx and dy
    the offset so far. A whole drag merges into one action. */
class Undoableaction_Graph_Change_GraphObject_Bounds : public juce::UndoableAction
{
public:
    Undoableaction_Graph_Change_GraphObject_Bounds (GraphObject** objects, unsigned count,
                                                     const float* startX, const float* startY,
                                                     float dx, float dy);

    bool perform() override;
    bool undo() override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

private:
    std::vector<GraphObject*> objects;
    std::vector<float> startX, startY;
    float dx, dy;
};

/** A gain drag merges into one action whose undo returns to the gain before the drag. The
    connection is found by its two pins each time: undoing a disconnection makes a new one. */
class Undoableaction_Graph_Set_Connection_Multiplier : public juce::UndoableAction
{
public:
    Undoableaction_Graph_Set_Connection_Multiplier (Connection* connection, float newMultiplier);

    bool perform() override;
    bool undo() override;
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override;

private:
    Connection* findConnection() const;

    Pin* sourcePin;
    Pin* destinationPin;
    float newMultiplier;
    float oldMultiplier;
};

class Undoableaction_Graph_Packup_Modules : public juce::UndoableAction
{
public:
    Undoableaction_Graph_Packup_Modules (Graph* graph, Module** modules, unsigned count);
    ~Undoableaction_Graph_Packup_Modules() override;

    bool perform() override;
    bool undo() override;

    /** Made by the first perform; null before. */
    Graph* getCreatedSubGraph() const noexcept  { return subGraph; }

private:
    Graph* graph;
    Graph* subGraph = nullptr;
    std::vector<Module*> modules;
};

class Undoableaction_Graph_Unpack_Modules : public juce::UndoableAction
{
public:
    Undoableaction_Graph_Unpack_Modules (Graph* parentGraph, Graph* subGraph);
    ~Undoableaction_Graph_Unpack_Modules() override;

    bool perform() override;
    bool undo() override;

private:
    Graph* parentGraph;
    Graph* subGraph;
    std::vector<Module*> savedSubGraphModules;
    std::vector<Module*> savedParentModules;
    NonShrinkingArray<SimpleConnection> removedConnections;
    NonShrinkingArray<SimpleConnection> madeConnections;
    NonShrinkingArray<SimpleConnection> strengthenedConnections; // with their gains from before
};

} // namespace VOXE

#pragma once

#include "containers/NonShrinkingArray.h"

#include <juce_core/juce_core.h>

namespace VOXE
{

class Module;

/**
    Creates a module kind from the class name its saved chunk begins with. Each factory
    adds itself to the end of the global list when constructed and takes itself out
    when destroyed.

    Factories live in static libraries, whose unreferenced objects the linker drops:
    each kind's factory is therefore registered by an explicit call (for the graph,
    registerGraphFactory), which the program and the tests make at start-up.
*/
class ModuleFactory
{
public:
    ModuleFactory();
    virtual ~ModuleFactory();

    ModuleFactory (const ModuleFactory&) = delete;
    ModuleFactory& operator= (const ModuleFactory&) = delete;

    /** A new module (owned by nobody yet) when the name is this factory's class, else null. */
    virtual Module* createModuleForName (const juce::String& className) = 0;
};

/** The registered factories, in registration order. */
NonShrinkingArray<ModuleFactory*>& getModuleFactoryList();

/** Asks the factories in registration order; null when none knows the class. */
Module* createModuleForClassName (const juce::String& className);

/** "Graph": a new empty graph. */
class GraphFactory : public ModuleFactory
{
public:
    Module* createModuleForName (const juce::String& className) override;
};

/** Registers the graph's factory once (later calls do nothing). */
void registerGraphFactory();

} // namespace VOXE

#pragma once

/** Registers the factory of every module kind a project may name (graphs, plugin modules,
    piano-roll modules), so that each can be made by its saved class name. The program
    calls it at start-up, before the first project is read; later calls do nothing. */
void registerModuleKinds();

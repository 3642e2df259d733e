/*
 * Hands registration to each kind's own function and keeps no state, so repeated calls reach all
 * three.
 */
#include "Source/ModuleKinds.h"

#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/pianoroll/PianoRollModule.h"

void registerModuleKinds()
{
    VOXE::registerGraphFactory();
    VOXE::registerAudioPluginModuleFactory();
    registerPianoRollModuleFactory();
}

# The system's code, one library per subsystem. The programs and the tests link these.

# Outside XML (settings files, plugin descriptions, the scanner's answers) is parsed with expat.
pkg_check_modules(RACKMERE_EXPAT REQUIRED IMPORTED_TARGET expat)

# Audio graph engine and foundations.
rackmere_add_library(rackmere_engine SOURCES
    audio/base/Timestamp.cpp
    audio/base/AudioPlayHeadEx.cpp
    audio/audiograph/VOXE/VOXE_EventList.cpp
    audio/audiograph/VOXE/VOXE_GraphObject.cpp
    audio/audiograph/VOXE/VOXE_Pin.cpp
    audio/audiograph/VOXE/VOXE_PinConnections.cpp
    audio/audiograph/VOXE/VOXE_Module.cpp
    audio/audiograph/VOXE/VOXE_Connection.cpp
    audio/audiograph/VOXE/VOXE_Graph.cpp
    audio/audiograph/VOXE/VOXE_GraphPacking.cpp
    audio/audiograph/VOXE/VOXE_GraphRendering.cpp
    audio/audiograph/VOXE/VOXE_GraphPersistence.cpp
    audio/audiograph/VOXE/VOXE_GraphFile.cpp
    audio/audiograph/AudioGraphNew_UndoableActions.cpp
    audio/audiograph/VOXE_JUCE/VOXE_JUCE_Midi.cpp
    audio/audiograph/VOXE_JUCE/VOXE_JUCE_ModuleDefaults.cpp
    audio/misc/Delay.cpp
    audio/misc/fast_functions.cpp
    misc/Chunk.cpp
    misc/LenientXmlReader.cpp
    misc/UIDGenerator.cpp
    misc/Utf8.cpp
    misc/UndoManagerEx.cpp
    misc/GUITimer.cpp
    misc/SafeChangeBroadCaster.cpp
    misc/utils.cpp
    misc/nativeUtils.cpp)
target_link_libraries(rackmere_engine PRIVATE PkgConfig::RACKMERE_EXPAT)

# Plugin hosting: instances, the toolbox and known-plugin list, editor windows, the plugin module.
rackmere_add_library(rackmere_plugins SOURCES
    audio/plugins/PluginDescriptionEx.cpp
    audio/plugins/PluginListEx.cpp
    audio/plugins/AudioPluginToolBox.cpp
    audio/plugins/PluginInstanceEx.cpp
    audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.cpp
    audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.cpp
    gui/components/HeavyWeightComponent.cpp
    audio/plugins/plugin_scanner/native_osx/MemoryMappedFileIPC_osx.cpp
    audio/plugins/plugin_scanner/native_osx/native_osx.cpp
    audio/plugins/plugin_scanner/SimpleInterprocessConnection.cpp
    audio/plugins/plugin_scanner/IPCPluginScanner.cpp
    audio/plugins/plugin_scanner/PluginScannerComponent.cpp
    audio/plugins/plugin_scanner/PluginsTable.cpp
    LINKS rackmere_engine)

# Application shell.
rackmere_add_library(rackmere_shell SOURCES
    Source/Resources.cpp
    LINKS rackmere_engine)

# Piano-roll, zone and envelope model.
rackmere_add_library(rackmere_pianoroll SOURCES
    audio/groove/Groove.cpp
    audio/pianoroll/PianoRollEvent.cpp
    audio/pianoroll/PianoRollEventList.cpp
    audio/pianoroll/PianoRollEventList_UndoableActions.cpp
    audio/zones/Zone.cpp
    audio/env/Env.cpp
    audio/env/DSP_Tension.cpp
    audio/pianoroll/player/PianoRollEventListPlayer.cpp
    audio/pianoroll/recorder/PianoRollEventListRecorder.cpp
    audio/pianoroll/GraphFreezer.cpp
    LINKS rackmere_plugins)

# The piano-roll module with its voices, the envelope undo actions, and the services
# of the editors that the module calls.
rackmere_add_library(rackmere_pianoroll_module SOURCES
    audio/pianoroll/PianoRollModule.cpp
    audio/pianoroll/PianoRollModule_Voices.cpp
    audio/pianoroll/PianoRollModule_Freeze.cpp
    audio/pianoroll/PianoRollModuleServices.cpp
    audio/pianoroll/PianoRollModuleEditor.cpp
    audio/pianoroll/PianoRollModuleZoneInfoComponent.cpp
    audio/pianoroll/gui/PianoRollComponent.cpp
    audio/env/Env_UndoableActions.cpp
    audio/env/gui/EnvComponent.cpp
    LINKS rackmere_pianoroll)

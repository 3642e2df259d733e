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
    audio/audiograph/VOXE/VOXE_RenderPlan.cpp
    audio/audiograph/VOXE/VOXE_GraphPersistence.cpp
    audio/audiograph/VOXE/VOXE_RestoreBudget.cpp
    audio/audiograph/VOXE/VOXE_GraphFile.cpp
    audio/audiograph/AudioGraphNew_UndoableActions.cpp
    audio/audiograph/VOXE_JUCE/VOXE_JUCE_Midi.cpp
    audio/audiograph/VOXE_JUCE/VOXE_JUCE_ModuleDefaults.cpp
    audio/misc/Delay.cpp
    audio/misc/fast_functions.cpp
    misc/Chunk.cpp
    misc/LenientXmlReader.cpp
    misc/XmlFileWriter.cpp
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
    audio/plugins/AudioProcessorEditorEx.cpp
    audio/plugins/Vst2StateValidator.cpp
    audio/plugins/JucePrivateStateTrailer.cpp
    audio/plugins/Vst3StateRebuilder.cpp
    audio/plugins/PluginStateRestore.cpp
    audio/audiograph/VOXE_JUCE/VOXE_JUCEModule.cpp
    audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.cpp
    gui/audio_processor_editor_capture/createSnapShotForPlugin.cpp
    gui/components/HeavyWeightComponent.cpp
    gui/components/AutoResizeHeavyWeightComponent.cpp
    audio/plugins/plugin_scanner/native_osx/MemoryMappedFileIPC_osx.cpp
    audio/plugins/plugin_scanner/native_osx/native_osx.cpp
    audio/plugins/plugin_scanner/native_osx/ChildProcessGroup.cpp
    audio/plugins/plugin_scanner/SimpleInterprocessConnection.cpp
    audio/plugins/plugin_scanner/IPCPluginScanner.cpp
    audio/plugins/plugin_scanner/PluginScannerComponent.cpp
    audio/plugins/plugin_scanner/PluginsTable.cpp
    LINKS rackmere_engine rackmere_gui rackmere_gl_presentation)

# Application shell. Its pictures are the GUI toolkit's own images.
rackmere_add_library(rackmere_shell SOURCES
    Source/Resources.cpp
    misc/MostRecentFilesList.cpp
    LINKS rackmere_engine rackmere_gui)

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
    audio/pianoroll/ZoneEnvUndoableActions.cpp
    audio/zones/gui/ZoneEditorComponent.cpp
    audio/zones/gui/ZoneEditorNamesComponent.cpp
    audio/zones/gui/ZoneEditorPiano.cpp
    audio/zones/gui/ZoneEditorView.cpp
    audio/pianoroll/gui/PianoRollComponent.cpp
    audio/pianoroll/gui/PianoRollComponentEx.cpp
    audio/pianoroll/gui/QuantizeComponent.cpp
    audio/pianoroll/gui/PianoRollView.cpp
    audio/pianoroll/gui/PianoRollView_Editing.cpp
    audio/pianoroll/gui/PianoRollView_Gestures.cpp
    audio/pianoroll/gui/PianoRollMeter.cpp
    audio/pianoroll/gui/VelocityView.cpp
    audio/env/Env_UndoableActions.cpp
    audio/env/gui/EnvComponent.cpp
    audio/env/gui/EnvEditor.cpp
    audio/env/gui/MenuButton.cpp
    LINKS rackmere_pianoroll rackmere_gui_components)

# GUI toolkit: the software renderer, glyph rasteriser and caches, the vector-drawing
# facade, the look-and-feels, the drawing helpers and the skin's pictures (whose embedded bytes
# cmake/RackmereResources.cmake adds). AGG comes from Debian as static archives: pkg-config names only agg_pic, so
# its FreeType font engine and FreeType itself are linked here by hand.
pkg_check_modules(RACKMERE_FREETYPE REQUIRED IMPORTED_TARGET freetype2)
find_path(RACKMERE_AGG_INCLUDE_DIR agg_basics.h PATH_SUFFIXES agg2 REQUIRED)
find_library(RACKMERE_AGG_LIBRARY agg_pic REQUIRED)
find_library(RACKMERE_AGG_FONT_LIBRARY aggfontfreetype_pic REQUIRED)

rackmere_add_library(rackmere_gui SOURCES
    gui/OxRenderer/Source/OxRenderer/OxRendererModule.cpp
    gui/OxRenderer/Source/OxRenderer/Agg2D.cpp
    gui/OxRenderer/Source/OxRenderer/Agg2DText.cpp
    gui/OxRenderer/Source/OxRenderer/Agg2DCubicFlattener.cpp
    gui/OxRenderer/Source/OxRenderer/AggGlyph.cpp
    gui/OxRenderer/Source/OxRenderer/WexFontCache.cpp
    gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.cpp
    gui/OxRenderer/Source/OxRenderer/OxTypeface.cpp
    gui/OxRenderer/Source/OxRenderer/OxImage.cpp
    gui/OxRenderer/Source/OxRenderer/FocusChangeNotifier.cpp
    gui/OxRenderer/Source/OxRenderer/OxRenderer.cpp
    gui/look_and_feel/DrawingHelpers.cpp
    gui/look_and_feel/VOLookAndFeel.cpp
    gui/look_and_feel/SMImages.cpp
    gui/look_and_feel/OxRendererLookAndFeel.cpp
    gui/look_and_feel/SMLookAndFeel.cpp
    gui/graphics/ImageResampling.cpp
    gui/graphics/RadialImageConvolutionKernel.cpp
    gui/graphics/PngCodec.cpp
    gui/ImagesCacheFile.cpp
    gui/ImagesCache.cpp
    LINKS rackmere_engine)
target_include_directories(rackmere_gui SYSTEM PUBLIC "${RACKMERE_AGG_INCLUDE_DIR}")
target_link_libraries(rackmere_gui PUBLIC ${RACKMERE_AGG_FONT_LIBRARY} ${RACKMERE_AGG_LIBRARY} PkgConfig::RACKMERE_FREETYPE)

# The images cache file is user data: its PNG records are read with libpng's simplified
# API, which fails cleanly on damaged streams (see gui/graphics/PngCodec.h).
pkg_check_modules(RACKMERE_PNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(rackmere_gui PRIVATE PkgConfig::RACKMERE_PNG)

# AGG's rasteriser shifts negative cover values left: undefined in C++17, the
# two's-complement result AGG relies on in C++20. AGG is used as installed, so the
# sources that instantiate its rasteriser are exempt from that one check.
if(RACKMERE_SANITIZERS MATCHES "undefined")
    set_source_files_properties(gui/OxRenderer/Source/OxRenderer/AggGlyph.cpp gui/OxRenderer/Source/OxRenderer/Agg2D.cpp
        PROPERTIES COMPILE_OPTIONS -fno-sanitize=shift-base)
endif()

# GCC's SLP vectoriser turns the cell swaps of AGG's insertion sort into 16-byte loads
# of pointers just stored 8 bytes at a time; every step of the sort then stalls on
# store forwarding, and sorting cells took a fifth of the facade's drawing time.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(SOURCE gui/OxRenderer/Source/OxRenderer/Agg2D.cpp APPEND PROPERTY COMPILE_OPTIONS -fno-tree-slp-vectorize)
endif()

# GUI toolkit controls built on the application's resources: the mouse cursors (whose
# pictures come from the resource archive), the resizable scroll bar and the viewport;
# the application's look-and-feel (which draws grips on resizable bars), the document
# window that paints its title row through it, the tempo field and CPU meter of
# that title row, the on-screen keyboard and the one-line text panel.
rackmere_add_library(rackmere_gui_components SOURCES
    gui/mousecursors/OxMouseCursors.cpp
    gui/components/ScrollBarThumbGeometry.cpp
    gui/components/ResizableScrollBar.cpp
    gui/IntelligentViewport/IntelligentViewport.cpp
    gui/look_and_feel/SlateLookAndFeel.cpp
    gui/components/SlateDocumentWindow.cpp
    gui/components/BPMSlider.cpp
    gui/components/CPUMeter.cpp
    gui/components/OxMidiKeyboardComponent.cpp
    gui/components/TextInputComponent.cpp
    LINKS rackmere_shell rackmere_gui)

# OpenGL presentation of top-level windows: GLX child windows on an X connection of
# their own, pixel buffers and textures (Mesa's llvmpipe where there is no GPU).
pkg_check_modules(RACKMERE_GLX REQUIRED IMPORTED_TARGET gl x11 xext)
rackmere_add_library(rackmere_gl_presentation SOURCES
    gui/opengl/PresentationGeometry.cpp
    gui/opengl/MappedPixelBufferImage.cpp
    gui/opengl/GLXPresentationSurface.cpp
    gui/opengl/OpenGLWindowPresenter.cpp
    gui/opengl/OpenGLPresentation.cpp)
target_link_libraries(rackmere_gl_presentation PRIVATE PkgConfig::RACKMERE_GLX)

# The plugins rack: plugin editors stacked in heavyweight windows under one scroll bar.
rackmere_add_library(rackmere_plugins_rack SOURCES
    Source/PluginsRackComponent.cpp
    LINKS rackmere_plugins rackmere_gui_components)

# Remote-control library: UDP server, client objects and the library interface. Plain
# POSIX sockets and threads, no JUCE, so that it links into anything.
find_package(Threads REQUIRED)
add_library(rackmere_remote STATIC
    OxRemoteServerOSXLib/OxRCrossplatform.cpp
    OxRemoteServerOSXLib/OxRWire.cpp
    OxRemoteServerOSXLib/OxREnvironment.cpp
    OxRemoteServerOSXLib/OxRUdpSocket.cpp
    OxRemoteServerOSXLib/OxRemoteClientClass.cpp
    OxRemoteServerOSXLib/OxRemoteServer.cpp
    OxRemoteServerOSXLib/OxRemoteServerManager.cpp
    OxRemoteServerOSXLib/OxRInterface.cpp)
target_include_directories(rackmere_remote PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(rackmere_remote PUBLIC Threads::Threads PRIVATE rackmere_warnings rackmere_fuzz_coverage)

# The bridge between the remote-control library and the host: remote clients' notes
# reach the host's listeners.
rackmere_add_library(rackmere_remote_bridge SOURCES
    audio/OxRemote/JUCEOxRemoteServer.cpp
    LINKS rackmere_remote)

# The host's audio side that needs no window: the MIDI hand-over queue, the metronome,
# the small MIDI helpers (delay, held notes, computer-keyboard notes) and the device
# type that plays without hardware.
rackmere_add_library(rackmere_shell_audio SOURCES
    audio/midi/MidiMessageCollectorEx.cpp
    audio/midi/MidiClockFollower.cpp
    audio/midi/MidiDeviceBackend.cpp
    audio/midi/MidiInputEx.cpp
    audio/midi/MidiOutputEx.cpp
    audio/midi/MidiDelay.cpp
    audio/midi/MidiNoteMemory.cpp
    audio/misc/ComputerKeyboardToMidiTranslator.cpp
    misc/ApplicationNotificationCenter.cpp
    misc/USBDeviceAddOrRemoveWatcher.cpp
    audio/misc/Metronome.cpp
    audio/devices/NoAudioHardwareDevice.cpp
    audio/devices/RackmereAudioDeviceManager.cpp
    LINKS rackmere_engine)
# The USB watcher loads libudev at run time.
target_link_libraries(rackmere_shell_audio PRIVATE ${CMAKE_DL_LIBS})

# The application: its object and main window, the main component with the block it
# renders, the preferences and the settings files.
rackmere_add_library(rackmere_app SOURCES
    Source/AudioBlockRenderer.cpp
    Source/SettingsFiles.cpp
    Source/MultiMidiSelectorComponent.cpp
    Source/PreferencesAudioMidiTab.cpp
    Source/PreferencesComponent.cpp
    Source/ProjectMetadata.cpp
    Source/AboutComponent.cpp
    Source/MainComponent.cpp
    Source/MainComponentProjects.cpp
    Source/MainComponentStartupPlugins.cpp
    Source/MainAppWindow.cpp
    Source/RackmereApplication.cpp
    LINKS rackmere_shell_audio rackmere_gui_components rackmere_module_kinds rackmere_remote_bridge
          rackmere_graph_editor)

# The modular graph editor.
rackmere_add_library(rackmere_graph_editor SOURCES
    audio/audiograph/AudioGraphComponent.cpp
    audio/audiograph/AudioGraphView.cpp
    audio/audiograph/AudioGraphView_Drawing.cpp
    audio/audiograph/AudioGraphView_Gestures.cpp
    audio/audiograph/AudioGraphView_EditPinProperties.cpp
    audio/audiograph/AudioGraphView_HitTesting.cpp
    audio/audiograph/AudioGraphView_SubGraphs.cpp
    audio/audiograph/AudioGraphView_Menus.cpp
    audio/audiograph/GraphBackgroundTile.cpp
    audio/audiograph/GraphLevelComponent.cpp
    audio/audiograph/ModuleBox.cpp
    audio/audiograph/ModuleImages.cpp
    LINKS rackmere_pianoroll_module rackmere_gui_components)

# Every module kind a project may name, registered as the program does at start-up.
rackmere_add_library(rackmere_module_kinds SOURCES
    Source/ModuleKinds.cpp
    LINKS rackmere_pianoroll_module)

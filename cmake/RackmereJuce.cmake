# JUCE, as Debian installs it, compiled once per build configuration into one
# static library that every other target links. JUCE's module targets are
# INTERFACE libraries that would otherwise compile their sources into each
# consumer; linking them PRIVATE here keeps that compilation in one place and
# re-exports only their include paths, definitions and link libraries.

find_package(JUCE 7.0.5 CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)

# Debian's JUCE does not bundle its codecs: link the system ones.
pkg_check_modules(RACKMERE_JUCE_CODECS REQUIRED IMPORTED_TARGET
    libpng libjpeg flac vorbis vorbisfile vorbisenc ogg zlib)

set(RACKMERE_JUCE_MODULES
    juce_core juce_events juce_data_structures
    juce_graphics juce_gui_basics juce_gui_extra juce_opengl
    juce_audio_basics juce_audio_devices juce_audio_formats
    juce_audio_processors juce_audio_utils)

add_library(rackmere_juce STATIC)

set(RACKMERE_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_CURL=0
    JUCE_WEB_BROWSER=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_PLUGINHOST_VST=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=0
    JUCE_ALSA=1
    JUCE_JACK=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_XSHM=1)

foreach(module IN LISTS RACKMERE_JUCE_MODULES)
    target_link_libraries(rackmere_juce PRIVATE juce::${module})
endforeach()

# The project's VST 2.x interface headers come first, ahead of anything else.
target_include_directories(rackmere_juce BEFORE PUBLIC "${PROJECT_SOURCE_DIR}/platform/vst2")
target_compile_definitions(rackmere_juce PUBLIC ${RACKMERE_JUCE_DEFINITIONS})
target_compile_features(rackmere_juce PUBLIC cxx_std_17)
# JUCE's own sources are not ours to warn about.
target_compile_options(rackmere_juce PRIVATE -w)

# Consumers get the modules' headers and definitions, never their sources.
# (Their link libraries already reach consumers through the PRIVATE links of
# this static library.)
foreach(module IN LISTS RACKMERE_JUCE_MODULES)
    target_include_directories(rackmere_juce SYSTEM INTERFACE
        "$<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>")
    target_compile_definitions(rackmere_juce INTERFACE
        "$<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>")
endforeach()
target_link_libraries(rackmere_juce PUBLIC PkgConfig::RACKMERE_JUCE_CODECS)

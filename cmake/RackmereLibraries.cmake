# The system's code, one library per subsystem. The programs and the tests link these.

# Audio graph engine and foundations.
rackmere_add_library(rackmere_engine SOURCES
    audio/base/Timestamp.cpp
    audio/audiograph/VOXE/VOXE_EventList.cpp
    audio/audiograph/VOXE_JUCE/VOXE_JUCE_Midi.cpp
    audio/misc/Delay.cpp
    audio/misc/fast_functions.cpp
    misc/Chunk.cpp
    misc/UIDGenerator.cpp)

# Helpers shared by every target of the project.

# Warnings for the project's own code (JUCE's headers come in as system headers).
add_library(rackmere_warnings INTERFACE)
target_compile_options(rackmere_warnings INTERFACE -Wall -Wextra)

# Fuzz builds give the project's own code coverage instrumentation; JUCE stays plain.
add_library(rackmere_fuzz_coverage INTERFACE)
if(RACKMERE_BUILD_FUZZERS)
    target_compile_options(rackmere_fuzz_coverage INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Sanitizers: the project's code gets the whole list and stops at the first report.
# JUCE gets the same runtime instrumentation without 'undefined', whose checks its
# plugin-hosting code trips by design (calls through cast function pointers).
add_library(rackmere_sanitize INTERFACE)
if(RACKMERE_SANITIZERS)
    target_compile_options(rackmere_sanitize INTERFACE
        -fsanitize=${RACKMERE_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(rackmere_sanitize INTERFACE -fsanitize=${RACKMERE_SANITIZERS})

    string(REPLACE "," ";" juce_sanitizers "${RACKMERE_SANITIZERS}")
    list(REMOVE_ITEM juce_sanitizers undefined)
    if(juce_sanitizers)
        string(REPLACE ";" "," juce_sanitizers "${juce_sanitizers}")
        target_compile_options(rackmere_juce PRIVATE -fsanitize=${juce_sanitizers} -fno-omit-frame-pointer)
        target_link_options(rackmere_juce INTERFACE -fsanitize=${juce_sanitizers})
    endif()
endif()
target_link_libraries(rackmere_warnings INTERFACE rackmere_sanitize)

# rackmere_add_library(name SOURCES ... LINKS ...): one library per subsystem.
function(rackmere_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC rackmere_juce ${ARG_LINKS} PRIVATE rackmere_warnings rackmere_fuzz_coverage)
endfunction()

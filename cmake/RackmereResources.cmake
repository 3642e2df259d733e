# The program's own fonts and pictures, made by the build:
#
#  - resources.zip in the bundle's Contents/Resources: every file of
#    Source/resources/archive/ under its own name, plus the generated entries below
#    (fonts, module pictures, the logo, the about box's picture, the snowflakes and
#    the mouse cursors' pictures);
#  - the song-manager skin's five pictures, embedded in rackmere_gui.
#
# A new archive entry only needs its file in Source/resources/archive/ (the folder is
# read again whenever it changes); an entry name that two files claim stops the build.

set(RACKMERE_RESOURCES_SOURCE_DIR "${PROJECT_SOURCE_DIR}/Source/resources")
set(RACKMERE_GENERATED_RESOURCES_DIR "${PROJECT_BINARY_DIR}/generated/resources")
set(RACKMERE_RESOURCE_ARCHIVE "${RACKMERE_BUNDLE_DIR}/Contents/Resources/resources.zip")
file(MAKE_DIRECTORY "${RACKMERE_GENERATED_RESOURCES_DIR}" "${RACKMERE_BUNDLE_DIR}/Contents/Resources")

# The interface font is DejaVu Sans Bold, as Debian installs it.
set(RACKMERE_INTERFACE_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf")
if(NOT EXISTS "${RACKMERE_INTERFACE_FONT}")
    message(FATAL_ERROR "${RACKMERE_INTERFACE_FONT} is missing: install fonts-dejavu-core (scripts/install-deps.sh)")
endif()

# The icon font is drawn by a script through FontForge's Python module, which Debian
# installs for its own Python only (a python3 found first on the PATH may not have it).
find_program(RACKMERE_FONTFORGE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(RACKMERE_FONTFORGE_PYTHON)
    execute_process(COMMAND "${RACKMERE_FONTFORGE_PYTHON}" -c "import fontforge"
        RESULT_VARIABLE fontforgeMissing OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT RACKMERE_FONTFORGE_PYTHON OR fontforgeMissing)
    message(FATAL_ERROR "FontForge's Python module is missing: install python3-fontforge (scripts/install-deps.sh)")
endif()

set(RACKMERE_ICON_FONT "${RACKMERE_GENERATED_RESOURCES_DIR}/Signs_OSX.ttf")
add_custom_command(OUTPUT "${RACKMERE_ICON_FONT}"
    # A fixed date in the font's header, so that the same outlines give the same file.
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=978307200
        "${RACKMERE_FONTFORGE_PYTHON}" "${RACKMERE_RESOURCES_SOURCE_DIR}/make_icon_font.py" "${RACKMERE_ICON_FONT}"
    DEPENDS "${RACKMERE_RESOURCES_SOURCE_DIR}/make_icon_font.py"
    COMMENT "Drawing the icon font"
    VERBATIM)

# The pictures.
add_executable(draw_pictures "${RACKMERE_RESOURCES_SOURCE_DIR}/DrawPictures.cpp")
target_include_directories(draw_pictures PRIVATE "${PROJECT_SOURCE_DIR}")
target_link_libraries(draw_pictures PRIVATE rackmere_juce rackmere_warnings)

set(RACKMERE_SKIN_PICTURE_SYMBOLS smheader smscrollbarbuttons smbackgroundtiledimage fbfoldericon fbdocumentfileicon)
set(RACKMERE_SKIN_PICTURES)
foreach(symbol IN LISTS RACKMERE_SKIN_PICTURE_SYMBOLS)
    list(APPEND RACKMERE_SKIN_PICTURES "${RACKMERE_GENERATED_RESOURCES_DIR}/${symbol}.png")
endforeach()
set(RACKMERE_MODULE_PICTURES
    "${RACKMERE_GENERATED_RESOURCES_DIR}/PianorollPNG.png"
    "${RACKMERE_GENERATED_RESOURCES_DIR}/GraphModulePNG.png"
    "${RACKMERE_GENERATED_RESOURCES_DIR}/logo.png"
    "${RACKMERE_GENERATED_RESOURCES_DIR}/about_box.png"
    "${RACKMERE_GENERATED_RESOURCES_DIR}/snowflake_on.png"
    "${RACKMERE_GENERATED_RESOURCES_DIR}/snowflake_off.png")

add_custom_command(OUTPUT ${RACKMERE_SKIN_PICTURES} ${RACKMERE_MODULE_PICTURES}
    COMMAND draw_pictures "${RACKMERE_ICON_FONT}" "${RACKMERE_GENERATED_RESOURCES_DIR}"
    DEPENDS draw_pictures "${RACKMERE_ICON_FONT}"
    COMMENT "Drawing the interface pictures"
    VERBATIM)

set(RACKMERE_SKIN_PICTURES_SOURCE "${RACKMERE_GENERATED_RESOURCES_DIR}/SMImagesData.cpp")
add_custom_command(OUTPUT "${RACKMERE_SKIN_PICTURES_SOURCE}"
    COMMAND ${CMAKE_COMMAND}
        -DOUTPUT=${RACKMERE_SKIN_PICTURES_SOURCE}
        -DHEADER=gui/look_and_feel/SMImages.h
        "-DFILES=${RACKMERE_SKIN_PICTURES}"
        "-DSYMBOLS=${RACKMERE_SKIN_PICTURE_SYMBOLS}"
        -P "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
    DEPENDS ${RACKMERE_SKIN_PICTURES} "${PROJECT_SOURCE_DIR}/cmake/EmbedFiles.cmake"
    COMMENT "Embedding the skin pictures"
    VERBATIM)
target_sources(rackmere_gui PRIVATE "${RACKMERE_SKIN_PICTURES_SOURCE}")

# The mouse cursors' pictures, packed into the archive under their own names.
add_executable(draw_cursors "${RACKMERE_RESOURCES_SOURCE_DIR}/DrawCursors.cpp")
target_link_libraries(draw_cursors PRIVATE rackmere_juce rackmere_warnings)

set(RACKMERE_CURSOR_PICTURES_DIR "${RACKMERE_GENERATED_RESOURCES_DIR}/cursors")
set(RACKMERE_CURSOR_PICTURES)
foreach(name Crayon CrayonNoQ Delete Move MoveNoQ Hand_Point UpDownResize LeftResize LeftResizeNoQ
        RightResize RightResizeNoQ Select LeftRightResize Brush Copy Slice SliceNoQ Pipette)
    list(APPEND RACKMERE_CURSOR_PICTURES "${RACKMERE_CURSOR_PICTURES_DIR}/${name}.png")
endforeach()

add_custom_command(OUTPUT ${RACKMERE_CURSOR_PICTURES}
    COMMAND draw_cursors "${RACKMERE_CURSOR_PICTURES_DIR}"
    DEPENDS draw_cursors
    COMMENT "Drawing the mouse cursors"
    VERBATIM)

# The archive.
add_executable(pack_resources "${RACKMERE_RESOURCES_SOURCE_DIR}/PackResources.cpp")
target_link_libraries(pack_resources PRIVATE rackmere_juce rackmere_warnings)

file(GLOB RACKMERE_ARCHIVE_FILES CONFIGURE_DEPENDS "${RACKMERE_RESOURCES_SOURCE_DIR}/archive/*")
set(RACKMERE_ARCHIVE_INPUTS
    "${RACKMERE_INTERFACE_FONT}" "${RACKMERE_ICON_FONT}" ${RACKMERE_MODULE_PICTURES} ${RACKMERE_CURSOR_PICTURES}
    ${RACKMERE_ARCHIVE_FILES})
set(RACKMERE_ARCHIVE_ENTRIES
    "sv_font.ttf=${RACKMERE_INTERFACE_FONT}"
    "Signs_OSX.ttf=${RACKMERE_ICON_FONT}")
foreach(file IN LISTS RACKMERE_MODULE_PICTURES RACKMERE_CURSOR_PICTURES RACKMERE_ARCHIVE_FILES)
    get_filename_component(entryName "${file}" NAME)
    list(APPEND RACKMERE_ARCHIVE_ENTRIES "${entryName}=${file}")
endforeach()

add_custom_command(OUTPUT "${RACKMERE_RESOURCE_ARCHIVE}"
    COMMAND pack_resources "${RACKMERE_RESOURCE_ARCHIVE}" ${RACKMERE_ARCHIVE_ENTRIES}
    DEPENDS pack_resources ${RACKMERE_ARCHIVE_INPUTS}
    COMMENT "Packing resources.zip"
    VERBATIM)
add_custom_target(rackmere_resources ALL DEPENDS "${RACKMERE_RESOURCE_ARCHIVE}")

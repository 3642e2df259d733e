# Writes a C++ source file holding the bytes of some files as arrays, run as
#
#   cmake -DOUTPUT=<file.cpp> -DHEADER=<include path> -DFILES=<a;b;...> -DSYMBOLS=<a;b;...> -P EmbedFiles.cmake
#
# For each file and its symbol NAME the source defines
#   const unsigned char NAME[] = { ... };   const int NAMESize = ...;
# with external linkage, as the included HEADER declares them.

foreach(required OUTPUT HEADER FILES SYMBOLS)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "EmbedFiles.cmake needs -D${required}=...")
    endif()
endforeach()

list(LENGTH FILES numFiles)
list(LENGTH SYMBOLS numSymbols)
if(NOT numFiles EQUAL numSymbols)
    message(FATAL_ERROR "EmbedFiles.cmake: ${numFiles} files but ${numSymbols} symbols")
endif()

set(source "// Made by the build from the files named below (cmake/EmbedFiles.cmake): do not edit.\n\n")
string(APPEND source "#include \"${HEADER}\"\n")

math(EXPR lastIndex "${numFiles} - 1")
foreach(index RANGE ${lastIndex})
    list(GET FILES ${index} file)
    list(GET SYMBOLS ${index} symbol)

    file(SIZE "${file}" size)
    if(size EQUAL 0)
        message(FATAL_ERROR "EmbedFiles.cmake: ${file} is empty")
    endif()

    file(READ "${file}" hex HEX)
    # Sixteen bytes to a line.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")

    get_filename_component(fileName "${file}" NAME)
    string(APPEND source "\n// ${fileName}, ${size} bytes\n")
    string(APPEND source "const unsigned char ${symbol}[] =\n{\n    ${bytes}\n};\n")
    string(APPEND source "const int ${symbol}Size = (int) sizeof (${symbol});\n")
endforeach()

# Written only when changed, so that an unchanged picture does not rebuild its users.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL source)
    file(WRITE "${OUTPUT}" "${source}")
endif()

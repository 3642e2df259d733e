#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/**
    Turns bytes from outside (files, projects, other processes) into text.

    JUCE's own check, CharPointer_UTF8::isValidString, lets overlong forms through,
    and a String made from a NUL-terminated text measures it by decoding (where an
    overlong NUL ends it) but copies its bytes up to the real NUL: such bytes
    overrun the String's buffer. So the bytes are checked here against UTF-8 as the
    standard defines it before they become a String.
*/

/** Shortest forms only, no surrogates, nothing past U+10FFFF. A NUL byte is a
    character like any other. */
bool isStrictUtf8 (const char* bytes, size_t size) noexcept;

/** The text of the bytes (which ends at a NUL among them), or nothing when they are
    not strict UTF-8. */
std::optional<juce::String> stringFromUtf8 (const char* bytes, size_t size);

/** The same for a NUL-terminated text; null reads as an empty one. */
std::optional<juce::String> stringFromUtf8 (const char* nulTerminated);

/*
 * Checks bytes one character at a time, the lead byte giving the number of continuation bytes and
 * the range of the first. Text has to pass this check before a String is made from it; a refusal
 * is an empty optional, distinct from the empty String given for no text.
 */
#include "misc/Utf8.h"

#include <cstring>
#include <limits>

bool isStrictUtf8 (const char* bytes, size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* const end = p + size;

    while (p < end)
    {
        const auto lead = *p++;

        if (lead < 0x80)
            continue;

        // The range the first continuation byte must fall in is what rules out
        // overlong forms, surrogates and code points past U+10FFFF.
        size_t continuations = 0;
        unsigned char low = 0x80, high = 0xbf;

        // Bytes 0x80 to 0xc1 cannot lead: they are continuation bytes or, for 0xc0 and 0xc1, could
        // only start an overlong form. The sequence e0 80 80 fails on low, while ed a0 80 (U+D800)
        // and f4 90 80 80 (U+110000) fail on high.
        if (lead >= 0xc2 && lead <= 0xdf)       { continuations = 1; }
        else if (lead == 0xe0)                  { continuations = 2; low = 0xa0; }
        else if (lead >= 0xe1 && lead <= 0xec)  { continuations = 2; }
        else if (lead == 0xed)                  { continuations = 2; high = 0x9f; }
        else if (lead >= 0xee && lead <= 0xef)  { continuations = 2; }
        else if (lead == 0xf0)                  { continuations = 3; low = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  { continuations = 3; }
        else if (lead == 0xf4)                  { continuations = 3; high = 0x8f; }
        else                                    { return false; }

        // The length is tested first, so a character cut off at the end is refused without reading
        // past it.
        if ((size_t) (end - p) < continuations || p[0] < low || p[0] > high)
            return false;

        for (size_t i = 1; i < continuations; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += continuations;
    }

    return true;
}

std::optional<juce::String> stringFromUtf8 (const char* bytes, size_t size)
{
    if (size == 0)
        return juce::String();

    if (size > (size_t) std::numeric_limits<int>::max() || ! isStrictUtf8 (bytes, size))
        return {};

    // With a length, JUCE copies the bytes as they are.
    return juce::String::fromUTF8 (bytes, (int) size);
}

std::optional<juce::String> stringFromUtf8 (const char* nulTerminated)
{
    if (nulTerminated == nullptr)
        return juce::String();

    return stringFromUtf8 (nulTerminated, std::strlen (nulTerminated));
}

#pragma once

#include <cstddef>

/** The graph editor's background tile, a PNG carried in the program. */
namespace GraphBackgroundTile
{
    constexpr int width = 29;
    constexpr int height = 28;

    const void* getPngData() noexcept;
    size_t getPngSize() noexcept;
}

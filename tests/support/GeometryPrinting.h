/*
 * GoogleTest finds these printers by argument-dependent lookup, because they sit in the geometry
 * types' own namespace, and so a failed comparison shows coordinates.
 */
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <ostream>

// Readable failure messages for the framework's geometry.
namespace juce
{
    template <typename Type>
    void PrintTo (const Point<Type>& point, std::ostream* out)            { *out << "(" << point.toString().toStdString() << ")"; }

    template <typename Type>
    void PrintTo (const Rectangle<Type>& rectangle, std::ostream* out)    { *out << "(" << rectangle.toString().toStdString() << ")"; }
}

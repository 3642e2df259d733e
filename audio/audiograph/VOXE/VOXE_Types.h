#pragma once

#include <cstdint>

namespace VOXE
{

class GraphObject;
class Module;
class Graph;
class Pin;
class AudioPin;
class EventPin;
class AutomationPin;
class Connection;
class GraphListener;

/** The direction of a pin. Operations that count or remove pins or connections
    also accept BothDirections. */
enum Direction : int32_t
{
    In = 0,
    Out = 1,
    BothDirections = 128
};

/** The media of a pin or connection. Pin counting also accepts AllMediaTypes;
    NoMediaType is the type of a connection without a source pin. */
enum MediaType : int32_t
{
    Audio = 0,
    Events = 1,
    Automation = 2,
    AllMediaTypes = 128,
    NoMediaType = 255
};

constexpr int numDirections = 2;
constexpr int numMediaTypes = 3;

/** "In" or "Out"; null for any other value. */
const char* getDirectionName (int direction) noexcept;

/** "Audio", "Events" or "Automation"; null for any other value. */
const char* getMediaTypeName (int mediaType) noexcept;

/** A new heap block of count + extra elements holding the first min(count, count + extra)
    elements of source; null when count + extra <= 0 or the allocation fails. Free it
    with freeResizedCopy. The copy-and-exchange edits of the engine build their new
    arrays with it, outside the locks. */
void* resizingCopy (const void* source, int count, int extra, int elementSize) noexcept;
void freeResizedCopy (void* block) noexcept;

} // namespace VOXE

/*
 * Fills a table of cursors from a static list of pictures and hot spots, then answers lookups by
 * slot number. The first oxGetCursor or getInstance call builds the table and loads all the
 * pictures in one go; later calls only index into it. The list's order sets only the loading
 * order, since each row names the slot it fills.
 */
#include "gui/mousecursors/OxMouseCursors.h"

#include "Source/Resources.h"

OxMouseCursors* OxMouseCursors::instance = nullptr;

const std::array<OxMouseCursors::Picture, OxMouseCursors::numCursors - 1>& OxMouseCursors::getPictures()
{
    // The array size is fixed, so a new slot needs a row here too: a missing row would be
    // zero-filled, giving index 0 and a null name, and loading it would overwrite the normal
    // cursor.
    static const std::array<Picture, numCursors - 1> pictures
    {{
        { handPoint,        "Hand_Point.png",       0,  0 },
        { crayon,           "Crayon.png",           0,  0 },
        { crayonNoQ,        "CrayonNoQ.png",        0,  0 },
        { move,             "Move.png",             11, 10 },
        { moveNoQ,          "MoveNoQ.png",          11, 10 },
        { copy,             "Copy.png",             0,  0 },
        { deleteItem,       "Delete.png",           0,  0 },
        { select,           "Select.png",           0,  0 },
        { upDownResize,     "UpDownResize.png",     6,  9 },
        { upDownResizeEnd,  "UpDownResize.png",     6,  9 },
        { leftResize,       "LeftResize.png",       10, 6 },
        { leftResizeNoQ,    "LeftResizeNoQ.png",    10, 6 },
        { rightResize,      "RightResize.png",      10, 6 },
        { rightResizeNoQ,   "RightResizeNoQ.png",   10, 6 },
        { leftRightResize,  "LeftRightResize.png",  15, 10 },
        { upDownResizeLow,  "UpDownResize.png",     7,  13 },
        { brush,            "Brush.png",            3,  13 },
        { slice,            "Slice.png",            0,  0 },
        { sliceNoQ,         "SliceNoQ.png",         0,  0 },
        { pipette,          "Pipette.png",          0,  15 },
    }};

    return pictures;
}

OxMouseCursors::~OxMouseCursors()
{
    // Clearing the pointer keeps getInstanceWithoutCreating from returning a deleted object; a
    // later getInstance would build a new table.
    if (instance == this)
        instance = nullptr;
}

OxMouseCursors* OxMouseCursors::getInstance()
{
    if (instance == nullptr)
    {
        // Published before the pictures are read, so that anything the loading reaches
        // finds the table (with normal cursors) instead of making a second one.
        instance = new OxMouseCursors();
        instance->loadCursors();
    }

    return instance;
}

void OxMouseCursors::loadCursors()
{
    // Slot 0 has no row, so it keeps the default-constructed cursor.
    for (auto& picture : getPictures())
        cursors[(size_t) picture.index] = loadMouseCursor (picture.imageName, picture.hotSpotX, picture.hotSpotY);
}

void OxMouseCursors::changeMouseCursor (MouseCursorIndex index, const juce::MouseCursor& cursor)
{
    if (isValidIndex (index))
        cursors[(size_t) index] = cursor;
}

const juce::MouseCursor& OxMouseCursors::getCursor (MouseCursorIndex index) const
{
    // Both -1 and 21 fail the check and give slot 0. The reference points into the table, so a
    // later changeMouseCursor shows through it, and it dangles once the table is deleted.
    return cursors[(size_t) (isValidIndex (index) ? index : normal)];
}

const juce::MouseCursor& oxGetCursor (OxMouseCursors::MouseCursorIndex index)
{
    return OxMouseCursors::getInstance()->getCursor (index);
}

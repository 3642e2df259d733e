#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/**
    The system's custom mouse cursors, made once from the pictures of the resource
    archive ("resources.zip") and handed out by index.

    Slot 0 is the framework's normal cursor; slots 1 to 20 are the pictures below,
    each with a fixed hot spot. A picture missing from the archive gives a cursor over
    the resource loader's placeholder (loadMouseCursor); nothing is reported.

    Message thread only; the singleton is created on first use and deleted by the
    framework at shutdown.
*/
class OxMouseCursors  : public juce::DeletedAtShutdown
{
public:
    /** Named after their pictures. The underlying type is fixed so that any int cast
        to it is a valid value: an index out of range may be asked for. */
    enum MouseCursorIndex : int
    {
        normal = 0,
        crayon = 1,
        crayonNoQ = 2,
        deleteItem = 3,
        move = 4,
        moveNoQ = 5,
        handPoint = 6,
        upDownResize = 7,
        upDownResizeEnd = 8,        // the same picture, for the far edge of what is resized
        leftResize = 9,
        leftResizeNoQ = 10,
        rightResize = 11,
        rightResizeNoQ = 12,
        select = 13,
        leftRightResize = 14,
        upDownResizeLow = 15,       // the same picture with the hot spot low on the arrow
        brush = 16,
        copy = 17,
        slice = 18,
        sliceNoQ = 19,
        pipette = 20,

        numCursors = 21
    };

    /** A slot's picture in the resource archive and its hot spot in image pixels. */
    struct Picture
    {
        MouseCursorIndex index;
        const char* imageName;
        int hotSpotX, hotSpotY;
    };

    /** Slots 1 to 20 in the order they are loaded. */
    static const std::array<Picture, numCursors - 1>& getPictures();

    ~OxMouseCursors() override;

    /** The cursors, made from the archive on the first call. */
    static OxMouseCursors* getInstance();

    /** The cursors, or nullptr before the first getInstance and after deletion. */
    static OxMouseCursors* getInstanceWithoutCreating() noexcept     { return instance; }

    /** Replaces a slot; an index outside 0 to 20 is ignored. */
    void changeMouseCursor (MouseCursorIndex index, const juce::MouseCursor& cursor);

    /** The cursor of that slot; an index outside 0 to 20 gives slot 0, the normal cursor. */
    const juce::MouseCursor& getCursor (MouseCursorIndex index) const;

private:
    OxMouseCursors() = default;

    void loadCursors();
    static bool isValidIndex (int index) noexcept     { return index >= 0 && index < numCursors; }

    std::array<juce::MouseCursor, numCursors> cursors;

    static OxMouseCursors* instance;

    JUCE_DECLARE_NON_COPYABLE (OxMouseCursors)
};

/** The cursor of that slot (the singleton's getCursor), for the framework's
    setMouseCursor calls. */
const juce::MouseCursor& oxGetCursor (OxMouseCursors::MouseCursorIndex index);

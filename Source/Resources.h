#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*
    The interface's fonts, images and mouse-cursor pictures ship in one zip
    archive, "resources.zip", in the bundle's resources folder (workingDirFile).
    These functions give the rest of the program its entries by name.

    The archive is opened by the first request and kept open for the rest of the
    run; the framework deletes it at shutdown with its other deleted-at-shutdown
    objects. Entry names are matched exactly, letter case included.

    Message thread only: the archive pointer has no lock.
*/

/** The open resource archive. Deleted by the framework at shutdown, after the
    application object; deleting it clears zipResources, so that a request made
    after shutdown opens the archive again instead of using a dead one. */
class ZipFileEx : public juce::ZipFile,
                  public juce::DeletedAtShutdown
{
public:
    explicit ZipFileEx (const juce::File& archiveFile);
    ~ZipFileEx() override;

private:
    JUCE_DECLARE_NON_COPYABLE (ZipFileEx)
};

/** The process-wide resource archive: null until the first request, and again
    once it has been deleted. */
extern ZipFileEx* zipResources;

/** A stream delivering the uncompressed bytes of the archive entry of exactly
    this name; the caller owns it. Null when there is no such entry, which is also
    the answer for every name when "resources.zip" is missing (debug builds report
    the missing archive once, when it is first opened). */
juce::InputStream* createInputStreamForResource (const juce::String& entryName);

/** The decoded picture of that entry, as one of the GUI toolkit's own images
    (OxImage.h): a PNG without alpha comes back opaque, in RGB32. A missing entry
    gives a cleared 4 x 4 ARGB placeholder (debug builds report it); an entry whose
    bytes are no known picture format gives a null image. */
juce::Image loadImage (juce::String entryName);

/** A cursor made from loadImage (entryName) with that hot spot, in image pixels
    from its top-left corner, kept on the picture. A missing entry gives a cursor over
    the placeholder; bytes that are no picture give the normal cursor. */
juce::MouseCursor loadMouseCursor (const juce::String& entryName, int hotSpotX, int hotSpotY);

/** For tests only: deletes the archive, so that the next request opens
    "resources.zip" afresh (for instance from another bundle folder). Streams
    handed out earlier must have been deleted first. */
void closeResourceArchiveForTests();

#pragma once

#include <juce_graphics/juce_graphics.h>

/*
    The five pictures of the song-manager skin, embedded in the program as PNG bytes.
    They are the project's own artwork: Source/resources/DrawPictures.cpp draws them
    at build time, at the sizes and in the cell layout below, and the build turns the
    files into the arrays declared here.
*/

/** Where things are in the header picture, 1026 x 52 opaque RGB. */
namespace SMHeaderLayout
{
    constexpr int width = 1026;
    constexpr int height = 52;

    /** A title bar of height h shows rows 0 .. h - 1; the main window's is 25 high
        (a 3-pixel border and the 22-pixel bar), so the rows below that only show in
        taller title bars. */
    constexpr int mainTitleBarHeight = 25;

    /** Columns 0 .. capX - 1 are the title bar's left part; the 32 columns from tileX
        repeat to the right of it, and the last 3 columns end the bar on the right. */
    constexpr int tileX = 991;
    constexpr int tileWidth = 32;
    constexpr int capX = 1023;
    constexpr int capWidth = 3;

    /** The window-button faces: 18 x 19 cells on row faceY. */
    constexpr int faceY = 29;
    constexpr int faceWidth = 18;
    constexpr int faceHeight = 19;
    constexpr int pressedFaceX = 3;
    constexpr int closeFaceX = 24;
    constexpr int minimiseFaceX = 45;
    constexpr int maximiseFaceX = 66;
}

/** The scrollbar-buttons picture, 52 x 13 with alpha: four 13 x 13 cells side by side,
    cell k holding the button of the framework's scrollbar direction k (0 up, 1 right,
    2 down, 3 left). */
namespace SMScrollbarButtonsLayout
{
    constexpr int cellSize = 13;
    constexpr int numCells = 4;
}

/** The other three pictures, all with alpha. */
namespace SMPictureSizes
{
    constexpr int backgroundTile = 22;       // square; repeats seamlessly both ways
    constexpr int folderIconWidth = 12;
    constexpr int folderIconHeight = 11;
    constexpr int documentIconWidth = 12;
    constexpr int documentIconHeight = 13;
}

//==============================================================================
/** The embedded PNG files and their lengths in bytes. */
extern const unsigned char smheader[];
extern const int smheaderSize;
extern const unsigned char smscrollbarbuttons[];
extern const int smscrollbarbuttonsSize;
extern const unsigned char smbackgroundtiledimage[];
extern const int smbackgroundtiledimageSize;
extern const unsigned char fbfoldericon[];
extern const int fbfoldericonSize;
extern const unsigned char fbdocumentfileicon[];
extern const int fbdocumentfileiconSize;

/** The decoded pictures, through the framework's image cache (which needs the
    framework's message manager): asking again gives the cached image. */
juce::Image sm_getHeaderImage();
juce::Image sm_getScrollbarButtonsImage();
juce::Image sm_getDefaultBackgroundTiledImage();
juce::Image fb_getDefaultFileBrowserFolderImage();
juce::Image fb_getDefaultFileBrowserDocumentFileImage();

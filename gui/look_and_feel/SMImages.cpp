/*
 * Decodes the five embedded PNG pictures through the framework's image cache, which finds them
 * again by the address of their bytes; callers share the pixels, so drawing into a returned image
 * would change it for the others.
 */
#include "gui/look_and_feel/SMImages.h"

juce::Image sm_getHeaderImage()
{
    return juce::ImageCache::getFromMemory (smheader, smheaderSize);
}

juce::Image sm_getScrollbarButtonsImage()
{
    return juce::ImageCache::getFromMemory (smscrollbarbuttons, smscrollbarbuttonsSize);
}

juce::Image sm_getDefaultBackgroundTiledImage()
{
    return juce::ImageCache::getFromMemory (smbackgroundtiledimage, smbackgroundtiledimageSize);
}

juce::Image fb_getDefaultFileBrowserFolderImage()
{
    return juce::ImageCache::getFromMemory (fbfoldericon, fbfoldericonSize);
}

juce::Image fb_getDefaultFileBrowserDocumentFileImage()
{
    return juce::ImageCache::getFromMemory (fbdocumentfileicon, fbdocumentfileiconSize);
}

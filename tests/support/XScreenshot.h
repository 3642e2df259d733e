#pragma once

#include "tests/support/XErrorsIgnored.h"

namespace testsupport
{

/** What the X server shows in this area of the screen, read back from the root
    window: windows as the server composed them, not as the program meant to paint
    them. A null image when there is no display or the area is off the screen. */
inline juce::Image captureScreenArea (juce::Rectangle<int> area)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr || area.isEmpty())
        return {};

    auto* x11 = juce::X11Symbols::getInstance();
    x11->xSync (display, False);

    const auto root = x11->xRootWindow (display, x11->xDefaultScreen (display));
    auto* image = x11->xGetImage (display, root, area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                  (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    juce::Image capture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    // A 24-bit TrueColor screen, as Xvfb's "x24" gives: red, green and blue in their masks.
    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            capture.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel & image->red_mask) >> 16),
                                                    (juce::uint8) ((pixel & image->green_mask) >> 8),
                                                    (juce::uint8) (pixel & image->blue_mask)));
        }
    }

    XDestroyImage (image);
    return capture;
}

/** Writes the image as a PNG into the folder named by RACKMERE_SCREENSHOT_DIR, when
    that is set, so that a person can look at what a test saw. */
inline void keepScreenshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("RACKMERE_SCREENSHOT_DIR", {});

    if (folder.isEmpty() || ! image.isValid())
        return;

    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.deleteFile();

    if (auto out = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (image, *out);
}

} // namespace testsupport

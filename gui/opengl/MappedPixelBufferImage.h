#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*
    An RGB32 image (4-byte pixels, memory order blue, green, red, unused) over memory
    that someone else owns: the window's mapped OpenGL pixel buffer, so that the
    renderer paints straight into what is uploaded, with no copy in between.

    The memory is only valid while the buffer stays mapped: the presenter drops every
    Image over it before unmapping. Anything that wants to keep the pixels (a clone)
    gets a copy of its own.
*/
class MyPixelData : public juce::ImagePixelData
{
public:
    /** width x height pixels at pixels, rows lineStride bytes apart (>= width x 4). */
    MyPixelData (juce::uint8* pixels, int width, int height, int lineStride);

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override;
    juce::ImagePixelData::Ptr clone() override;
    std::unique_ptr<juce::ImageType> createType() const override;
    void initialiseBitmapData (juce::Image::BitmapData&, int x, int y, juce::Image::BitmapData::ReadWriteMode) override;

private:
    juce::uint8* const pixels;
    const int lineStride;

    JUCE_DECLARE_NON_COPYABLE (MyPixelData)
};

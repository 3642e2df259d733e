/*
 * Paints a module's normal and selected pictures into the structure in its editor cache slot,
 * which is made once and then refilled. A plugin with a usable photograph gets that with its name
 * beneath; any other module gets the plain box, drawn once for each state. Images are measured in
 * device pixels and module bounds in logical ones, with the scale converting between them, and the
 * module's size is written back only after its pictures exist. The two walks over a graph both end
 * in createModuleImage.
 */
#include "audio/audiograph/ModuleImages.h"

#include "audio/audiograph/ModuleBox.h"
#include "audio/audiograph/VOXE/VOXE_Graph.h"
#include "gui/OxRenderer/Source/OxRenderer/OxImage.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRenderer.h"
#include "misc/nativeUtils.h"

namespace
{
    // Logical pixels: the box with its shadow, and the height of the name under a photograph.
    constexpr int pictureWidth = 108;
    constexpr int plainPictureHeight = 40;
    constexpr int shadowMargin = 8;
    constexpr int nameUnderPhotographHeight = 14;

    juce::Image newPicture (int width, int height)
    {
        // The image is cleared on creation, so whatever is not painted, such as the space around
        // the shadow, stays transparent.
        return juce::Image (juce::Image::ARGB, width, height, true, OxImageType());
    }

    /** The photograph of the module's plugin editor, or a null image. */
    juce::Image snapShotOf (const VOXE::Module& module)
    {
        if (auto* plugin = dynamic_cast<const VOXE::JUCEAudioPluginModule*> (&module))
            return plugin->getPluginImage();

        return {};
    }

    void drawImageAt (juce::Graphics& g, const juce::Image& image, int x, int y)
    {
        // drawImageOnRGB belongs to OxRenderer, so any other kind of context takes the standard
        // call.
        if (auto* renderer = dynamic_cast<OxRenderer*> (&g.getInternalContext()))
            renderer->drawImageOnRGB (image, x, y);
        else
            g.drawImageAt (image, x, y);
    }

    /** The photograph in device pixels with a dark edge and a shadow, and the name under
        it in white outlined in black, so it reads on any background. */
    void drawPhotographed (juce::Image& picture, const juce::Image& snapShot, const juce::String& name, int scale)
    {
        const int w = snapShot.getWidth(), h = snapShot.getHeight();

        juce::Graphics g (picture);
        g.setColour (juce::Colours::black);
        // The outline starts at -1, so its left and top sides fall outside the picture; the right
        // one at x = w and the bottom one at y = h remain.
        g.drawRect (-1, -1, w + 2, h + 2, 1);
        drawImageAt (g, snapShot, 0, 0);
        drawBottomRightShadow (g, 1, 1, w, h, 3);

        // Set only after the photograph is drawn, which is already in device pixels; from here on
        // the name is laid out in logical ones.
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.setFont (juce::Font());

        const juce::Rectangle<int> nameBox (0, h / scale, w / scale, nameUnderPhotographHeight);
        g.setColour (juce::Colours::black);

        // The name is drawn in black at all 25 offsets from -2 to 2, and the white copy must come
        // last to lie on top of them.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                g.drawText (name, nameBox.translated (dx, dy), juce::Justification::centred, false);

        g.setColour (juce::Colours::white);
        g.drawText (name, nameBox, juce::Justification::centred, false);
    }
}

HiddenImagesStructure* getModuleImages (const VOXE::GraphObject& object)
{
    return dynamic_cast<HiddenImagesStructure*> (object.getEditorCache());
}

//==============================================================================
ModuleImages::ModuleImages (int pictureScale) : scale (juce::jmax (1, pictureScale)) {}

int ModuleImages::screenScale()
{
    return getIsRetina() ? 2 : 1;
}

void ModuleImages::createModuleImage (VOXE::Module& module) const
{
    auto* images = getModuleImages (module);

    if (images == nullptr)
    {
        images = new HiddenImagesStructure();
        module.setEditorCache (images);
    }

    auto snapShot = snapShotOf (module);
    // The least width of 5 also sorts out the null image, whose width is 0.
    const bool photographed = snapShot.getWidth() >= 5 && snapShot.getWidth() <= maxSnapShotSize
                               && snapShot.getHeight() <= maxSnapShotSize;

    // At scale 2 a photograph 300 pixels high gives 150 + 14 = 164, while one 40 high gives 34 and
    // is raised to 40.
    const int height = photographed ? juce::jmax (plainPictureHeight, snapShot.getHeight() / scale + nameUnderPhotographHeight)
                                    : plainPictureHeight;
    images->normalImage = newPicture (pictureWidth * scale, height * scale);

    float x, y, w, h;
    module.getBounds (x, y, w, h);

    if (photographed)
    {
        drawPhotographed (images->normalImage, snapShot, module.getName(), scale);

        // Only the photograph is lightened: the name stays as it is.
        images->selectedImage = images->normalImage.createCopy();
        // createCopy gave this picture pixels of its own. A plain assignment of a juce::Image
        // shares them, and the lightening would show in the normal picture too.
        juce::Graphics g (images->selectedImage);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.fillRect (0, 0, snapShot.getWidth(), snapShot.getHeight());
    }
    else
    {
        images->selectedImage = newPicture (pictureWidth * scale, height * scale);

        for (auto* picture : { &images->normalImage, &images->selectedImage })
        {
            juce::Graphics g (*picture);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            drawModule (g, module, 0, 0, moduleBoundsToPixels (w), moduleBoundsToPixels (h),
                        picture == &images->selectedImage, false);
        }
    }

    // The position goes back as it was read; only the size is new. A plain picture gives 100 x 32,
    // and one 164 high gives 156. The divisions leave no remainder, since both sides were made as
    // multiples of the scale.
    module.setBounds (x, y, (float) (images->normalImage.getWidth() / scale - shadowMargin),
                      (float) (images->normalImage.getHeight() / scale - shadowMargin));
}

void ModuleImages::createModuleImagesInGraph (VOXE::Graph& graph, VOXE::JUCEAudioPluginModule::Listener* snapShotListener) const
{
    for (unsigned i = 0; i < graph.getNumModules(); ++i)
    {
        auto* module = graph.getModule (i);

        if (auto* plugin = dynamic_cast<VOXE::JUCEAudioPluginModule*> (module))
            plugin->setListener (snapShotListener);

        createModuleImage (*module);
    }
}

void ModuleImages::updateModuleImages (VOXE::Graph& graph, const juce::String& pluginFileOrIdentifier) const
{
    for (unsigned i = 0; i < graph.getNumModules(); ++i)
    {
        auto* module = graph.getModule (i);

        if (auto* pluginModule = dynamic_cast<VOXE::JUCEAudioPluginModule*> (module))
        {
            // A module that has no plugin instance at the moment cannot be matched and keeps the
            // pictures it has.
            if (auto* plugin = pluginModule->getPlugin())
            {
                juce::PluginDescription description;
                plugin->fillInPluginDescription (description);

                if (description.fileOrIdentifier == pluginFileOrIdentifier)
                    createModuleImage (*module);
            }
        }
        else if (module->isGraph())
        {
            // The cast relies on the isGraph() test just made. The sub-graph's own picture is not
            // renewed, only those of matching modules inside it.
            updateModuleImages (*static_cast<VOXE::Graph*> (module), pluginFileOrIdentifier);
        }
    }
}

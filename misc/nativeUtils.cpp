#include "misc/nativeUtils.h"

#include "misc/LenientXmlReader.h"
#include "misc/utils.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool getIsRetina()
{
    static const bool isRetina = []
    {
        if (auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return primary->scale >= 2.0;

        return false;
    }();

    return isRetina;
}

int getNumMonitors()
{
    return juce::Desktop::getInstance().getDisplays().displays.size();
}

bool osx_attachOrDetachWindow (void* parentView, void* childView, bool attach)
{
    auto* parent = static_cast<juce::Component*> (parentView);
    auto* child  = static_cast<juce::Component*> (childView);

    if (parent == nullptr || child == nullptr || parent == child)
        return false;

    if (parent->getPeer() == nullptr || child->getPeer() == nullptr)
        return false;

    const int styleFlags = child->getPeer()->getStyleFlags();

    // A component that is already on the desktop with the same style keeps its peer
    // when it is added again, whatever window it is asked to attach to; taking it
    // off first makes the framework create the window afresh, inside the parent's
    // window or as a top-level one.
    child->removeFromDesktop();
    child->addToDesktop (styleFlags, attach ? parent->getWindowHandle() : nullptr);

    return true;
}

std::string osx_getPlistString (const char* key)
{
    if (key == nullptr)
        return {};

    // The reader never looks at the DOCTYPE, so nothing outside the file (such as
    // the DTD it names) is ever looked up.
    const auto plist = parseXmlLeniently (getBundleFolder().getChildFile ("Contents").getChildFile ("Info.plist"));

    if (plist == nullptr || ! plist->hasTagName ("plist"))
        return {};

    const auto* dict = plist->getChildByName ("dict");

    if (dict == nullptr)
        return {};

    const auto wanted = juce::String::fromUTF8 (key);

    for (const auto* entry : dict->getChildIterator())
    {
        if (entry->hasTagName ("key") && entry->getAllSubText() == wanted)
        {
            auto* value = entry->getNextElement();

            while (value != nullptr && value->isTextElement())
                value = value->getNextElement();

            if (value != nullptr && value->hasTagName ("string"))
                return value->getAllSubText().toStdString();

            return {};
        }
    }

    return {};
}

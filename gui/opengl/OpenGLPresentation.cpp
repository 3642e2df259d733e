#include "gui/opengl/OpenGLPresentation.h"

#include "gui/opengl/OpenGLWindowPresenter.h"

#include <map>

namespace
{
    /** The side table: each top-level window with a presenter, by component. */
    std::map<juce::Component*, OpenGLWindowPresenter*>& presenters()
    {
        static std::map<juce::Component*, OpenGLWindowPresenter*> table;
        return table;
    }
}

void registerOpenGLPresenter (juce::Component& window, OpenGLWindowPresenter* presenter)
{
    if (presenter != nullptr)
        presenters()[&window] = presenter;
    else
        presenters().erase (&window);
}

void setUseOpenGLBlitting (juce::Component& component, bool shouldUseOpenGL)
{
    auto& window = *component.getTopLevelComponent();

    if (auto* presenter = findOpenGLPresenter (window))
    {
        presenter->setWanted (shouldUseOpenGL);
        return;
    }

    // Switching off a window that never presented through OpenGL leaves it as it is.
    if (! shouldUseOpenGL)
        return;

    // Another cached image (a buffered window) already paints this window its own way.
    if (window.getCachedComponentImage() != nullptr)
    {
        jassertfalse;
        return;
    }

    window.setCachedComponentImage (new OpenGLWindowPresenter (window));
}

void setUseOpenGLBlitting (juce::ComponentPeer& peer, bool shouldUseOpenGL)
{
    setUseOpenGLBlitting (peer.getComponent(), shouldUseOpenGL);
}

bool isUsingOpenGLBlitting (juce::Component& window)
{
    auto* presenter = findOpenGLPresenter (window);
    return presenter != nullptr && presenter->isWanted();
}

double getBlitTime (juce::Component& window)
{
    auto* presenter = findOpenGLPresenter (window);
    return presenter != nullptr ? presenter->getStats().lastFrameMilliseconds : 0.0;
}

void makeChildOfWindow (juce::Component&, void*)
{
}

OpenGLWindowPresenter* findOpenGLPresenter (juce::Component& component)
{
    auto found = presenters().find (component.getTopLevelComponent());
    return found != presenters().end() ? found->second : nullptr;
}

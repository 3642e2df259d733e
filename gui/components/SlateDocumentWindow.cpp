#include "gui/components/SlateDocumentWindow.h"

#include "gui/look_and_feel/SlateLookAndFeel.h"

LogoComponent::LogoComponent (SlateDocumentWindow* owner) : window (owner)
{
    setOpaque (false);
}

LogoComponent::~LogoComponent() = default;

void LogoComponent::setLogoImage (juce::Image& newImage)
{
    logoImage = newImage;
    repaint();
}

void LogoComponent::paint (juce::Graphics& g)
{
    // Left of the menu bar the logo stands on the bar's own background, so that the
    // two read as one strip.
    if (auto* menuBar = window != nullptr ? window->getMenuBarComponent() : nullptr)
        getLookAndFeel().drawMenuBarBackground (g, menuBar->getX(), menuBar->getHeight(), false, *menuBar);

    if (logoImage.isNull())
        return;

    // At the left, centred vertically, shrunk to fit but never enlarged.
    const juce::RectanglePlacement placement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::xMid
                                              | juce::RectanglePlacement::yMid | juce::RectanglePlacement::onlyReduceInSize);
    g.setOpacity (1.0f);
    g.drawImage (logoImage, juce::Rectangle<float> (2.0f, 2.0f, (float) (getWidth() - 2), (float) (getHeight() - 4)), placement);
}

//==============================================================================
SlateDocumentWindow::SlateDocumentWindow (const juce::String& title, juce::Colour backgroundColour, int menuBarXPosition)
    : juce::ResizableWindow (title, backgroundColour, true),
      menuBarX (menuBarXPosition)
{
    setResizeLimits (minimumSize, minimumSize, maximumSize, maximumSize);
    addPseudoTitleBarButtons();
}

SlateDocumentWindow::~SlateDocumentWindow()
{
    removeMenuBarComponent();
    removePseudoTitleBarButtons();
}

void SlateDocumentWindow::addPseudoTitleBarButtons()
{
    auto& lookAndFeel = getLookAndFeel();
    closeButton.reset (lookAndFeel.createDocumentWindowButton (juce::DocumentWindow::closeButton));
    maximiseButton.reset (lookAndFeel.createDocumentWindowButton (juce::DocumentWindow::maximiseButton));
    minimiseButton.reset (lookAndFeel.createDocumentWindowButton (juce::DocumentWindow::minimiseButton));
    dragStrip = std::make_unique<juce::Component>();
    logo = std::make_unique<LogoComponent> (this);

    // Not the content: the framework's window warns about children added through its own calls.
    for (auto* button : { closeButton.get(), maximiseButton.get(), minimiseButton.get() })
    {
        if (button != nullptr)
        {
            Component::addAndMakeVisible (button);
            button->addListener (this);
        }
    }

    Component::addAndMakeVisible (dragStrip.get());
    Component::addAndMakeVisible (logo.get());

    // Only the strip itself moves the window: a child put on it later keeps its clicks.
    dragStrip->addMouseListener (this, false);

    // The window was given its size before these existed: place them now, not at the next resize.
    positionPseudoTitleBarButtons();
}

void SlateDocumentWindow::removePseudoTitleBarButtons()
{
    for (juce::Component* c : { (juce::Component*) logo.get(), (juce::Component*) closeButton.get(),
                                (juce::Component*) maximiseButton.get(), (juce::Component*) minimiseButton.get(),
                                dragStrip.get() })
        if (c != nullptr)
            removeChildComponent (c);

    closeButton.reset();
    maximiseButton.reset();
    minimiseButton.reset();
    dragStrip.reset();
    logo.reset();
}

//==============================================================================
void SlateDocumentWindow::setMenuBar (juce::MenuBarModel* newModel)
{
    if (newModel == menuBarModel)
        return;

    removeMenuBarComponent();
    menuBarModel = newModel;

    if (newModel != nullptr)
        setMenuBarComponent (new juce::MenuBarComponent (newModel));

    resized();
}

void SlateDocumentWindow::setMenuBarComponent (juce::MenuBarComponent* newMenuBar)
{
    if (newMenuBar != menuBarComponent.get())
    {
        // The window owns the bar it shows: one put in its place goes.
        removeMenuBarComponent();
        menuBarComponent.reset (newMenuBar);

        // A bar installed directly brings its own model, so that setMenuBar compares against what is shown.
        menuBarModel = newMenuBar != nullptr ? newMenuBar->getModel() : nullptr;

        if (newMenuBar != nullptr)
        {
            // The title bar shows through the bar's background (see
            // SlateLookAndFeel::drawMenuBarBackground).
            newMenuBar->setColour (SlateLookAndFeel::genericColour3, juce::Colour (0x00000000));
            Component::addAndMakeVisible (newMenuBar);
        }
    }

    resized();
}

void SlateDocumentWindow::removeMenuBarComponent()
{
    if (menuBarComponent != nullptr)
    {
        removeChildComponent (menuBarComponent.get());
        menuBarComponent.reset();
    }
}

int SlateDocumentWindow::getVisibleMenuBarWidth (juce::MenuBarComponent* menuBar)
{
    if (menuBar == nullptr || menuBar->getModel() == nullptr)
        return 0;

    const auto names = menuBar->getModel()->getMenuBarNames();
    auto& lookAndFeel = menuBar->getLookAndFeel();
    int width = 0;

    for (int i = 0; i < names.size(); ++i)
        width += lookAndFeel.getMenuBarItemWidth (*menuBar, i, names[i]);

    return width;
}

void SlateDocumentWindow::setLogoImage (juce::Image newImage)
{
    logo->setLogoImage (newImage);
    positionPseudoTitleBarButtons();
}

//==============================================================================
juce::BorderSize<int> SlateDocumentWindow::getBorderThickness()
{
    return juce::BorderSize<int> (borderSize);
}

juce::BorderSize<int> SlateDocumentWindow::getContentComponentBorder()
{
    auto border = getBorderThickness();
    border.setTop (border.getTop() + titleBarHeight);
    return border;
}

void SlateDocumentWindow::resized()
{
    juce::ResizableWindow::resized();

    if (menuBarComponent != nullptr)
        menuBarComponent->setBounds (menuBarX, getBorderThickness().getTop(), menuBarWidth, titleBarHeight);

    positionPseudoTitleBarButtons();
}

void SlateDocumentWindow::positionPseudoTitleBarButtons()
{
    const int r = getBorderThickness().getRight();
    const int y = r + titleButtonGap;
    const int w = getWidth();
    const int step = titleButtonSize + titleButtonGap;
    const int menuRight = menuBarComponent != nullptr ? menuBarComponent->getX() + getVisibleMenuBarWidth (menuBarComponent.get()) : 0;

    if (minimiseButton != nullptr)
        minimiseButton->setBounds (w - 3 * step - r, y, titleButtonSize, titleButtonSize);

    if (maximiseButton != nullptr)
        maximiseButton->setBounds (w - 2 * step - r, y, titleButtonSize, titleButtonSize);

    if (closeButton != nullptr)
        closeButton->setBounds (w - step - r, y, titleButtonSize, titleButtonSize);

    // The strip takes what the menus leave of the row; none in a window too narrow.
    if (dragStrip != nullptr)
        dragStrip->setBounds (menuRight, y, juce::jmax (0, w - 4 * titleButtonSize - menuRight), titleButtonSize);

    if (logo != nullptr)
    {
        if (menuBarComponent != nullptr)
            logo->setBounds (r, r, juce::jmax (0, menuBarComponent->getX() - r), menuBarComponent->getHeight());
        else
            logo->setBounds (r, r, menuBarWidth, titleBarHeight - r);
    }
}

//==============================================================================
void SlateDocumentWindow::paint (juce::Graphics& g)
{
    juce::ResizableWindow::paint (g);

    const auto border = getBorderThickness();

    if (auto* slate = dynamic_cast<SlateLookAndFeel*> (&getLookAndFeel()))
        slate->drawTitleBar (g, getWidth(), border.getTop() + titleBarHeight);

    if (resizableBorder == nullptr)
    {
        const int w = getWidth(), h = getHeight();
        const int top = border.getTop(), left = border.getLeft(), right = border.getRight(), bottom = border.getBottom();

        g.setColour (getBackgroundColour().overlaidWith (juce::Colour (0x80000000)));
        g.fillRect (0, 0, w, top);
        g.fillRect (0, top, left, h - top - bottom);
        g.fillRect (w - right, top, right, h - top - bottom);
        g.fillRect (0, h - bottom, w, bottom);
    }
}

//==============================================================================
void SlateDocumentWindow::mouseDown (const juce::MouseEvent& e)
{
    windowPositionAtMouseDown = getScreenPosition();
    mousePositionAtMouseDown = e.getScreenPosition();
}

void SlateDocumentWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent != dragStrip.get() || isMinimised() || isFullScreen())
        return;

    // Where the pointer is now, not where the event says: the event's position is
    // relative to the window as the window system had it when the event was made, and
    // events made before the window's last move would carry that move a second time.
    setTopLeftPosition (windowPositionAtMouseDown + (e.source.getScreenPosition().roundToInt() - mousePositionAtMouseDown));
}

//==============================================================================
void SlateDocumentWindow::closeButtonPressed()
{
    // The owner decides what closing the window means.
    jassertfalse;
}

void SlateDocumentWindow::maximiseButtonPressed()
{
    setFullScreen (! isFullScreen());

    if (auto* content = getContentComponent())
        content->grabKeyboardFocus();
}

void SlateDocumentWindow::minimiseButtonPressed()
{
    setMinimised (true);
}

void SlateDocumentWindow::buttonClicked (juce::Button* button)
{
    if (button == closeButton.get())
        closeButtonPressed();
    else if (button == maximiseButton.get())
        maximiseButtonPressed();
    else if (button == minimiseButton.get())
        minimiseButtonPressed();
}

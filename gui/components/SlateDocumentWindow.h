#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SlateDocumentWindow;

/** The application's logo at the left of the title row, over the menu bar's
    background when the window has a menu bar. */
class LogoComponent : public juce::Component
{
public:
    explicit LogoComponent (SlateDocumentWindow* owner);
    ~LogoComponent() override;

    void setLogoImage (juce::Image& newImage);
    const juce::Image& getLogoImage() const noexcept   { return logoImage; }

    void paint (juce::Graphics&) override;

private:
    juce::Image logoImage;
    SlateDocumentWindow* const window;

    JUCE_DECLARE_NON_COPYABLE (LogoComponent)
};

//==============================================================================
/**
    A top-level window that paints its own title row instead of the window system's:
    a 3-pixel border around a 22-pixel title bar, drawn by the look-and-feel's title
    bar when that is a SlateLookAndFeel. The title row carries, left to right, the
    logo, an optional menu bar (at a given x, 200 pixels wide), a strip by which the
    window is dragged, and the look-and-feel's minimise, maximise and close buttons.
    The content component sits below the title row, 25 pixels from the top and 3
    from the other edges.

    The window owns its title-row controls and its menu bar component, never the menu
    bar model. An owner overrides closeButtonPressed (and usually resized and moved,
    calling these). Message thread only.
*/
class SlateDocumentWindow : public juce::ResizableWindow,
                            public juce::Button::Listener
{
public:
    /** Added to the desktop at once, no smaller than 128 x 128. */
    SlateDocumentWindow (const juce::String& title, juce::Colour backgroundColour, int menuBarX);
    ~SlateDocumentWindow() override;

    static constexpr int borderSize = 3;
    static constexpr int defaultTitleBarHeight = 22;
    static constexpr int titleButtonSize = 18;
    static constexpr int titleButtonGap = 2;
    static constexpr int menuBarWidth = 200;
    static constexpr int minimumSize = 128;
    static constexpr int maximumSize = 32768;

    //==============================================================================
    /** Shows a menu bar for this model in the title row (null removes it). The same
        model again keeps the bar there is. The window never owns the model. */
    void setMenuBar (juce::MenuBarModel* newModel);

    /** Puts this bar (which the window then owns) in the title row, in place of the
        one there was. Its colour 3 is made transparent so that the title bar shows
        through its background. */
    void setMenuBarComponent (juce::MenuBarComponent* newMenuBar);

    juce::MenuBarComponent* getMenuBarComponent() const noexcept    { return menuBarComponent.get(); }

    /** Width of the bar's menu names as its look-and-feel lays them out; 0 for null or
        a bar without a model. */
    static int getVisibleMenuBarWidth (juce::MenuBarComponent* menuBar);

    void setLogoImage (juce::Image newImage);

    //==============================================================================
    juce::Button* getCloseButton() const noexcept               { return closeButton.get(); }
    juce::Button* getMinimiseButton() const noexcept            { return minimiseButton.get(); }
    juce::Button* getMaximiseButton() const noexcept            { return maximiseButton.get(); }
    juce::Component* getDragStrip() const noexcept              { return dragStrip.get(); }
    LogoComponent* getLogoComponent() const noexcept            { return logo.get(); }

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** 3 pixels on every side. */
    juce::BorderSize<int> getBorderThickness() override;

    /** The border with the title bar added to its top. */
    juce::BorderSize<int> getContentComponentBorder() override;

    /** The owner decides what closing means; this one does nothing. */
    virtual void closeButtonPressed();

    /** Toggles full screen and gives the keyboard focus to the content. */
    virtual void maximiseButtonPressed();

    virtual void minimiseButtonPressed();

    void buttonClicked (juce::Button*) override;

private:
    void addPseudoTitleBarButtons();
    void removePseudoTitleBarButtons();
    void positionPseudoTitleBarButtons();
    void removeMenuBarComponent();

    std::unique_ptr<juce::Button> closeButton, minimiseButton, maximiseButton;
    std::unique_ptr<juce::Component> dragStrip;
    std::unique_ptr<LogoComponent> logo;

    // Where the window and the mouse were on the screen when a drag began: the drag
    // is measured on the screen, since the strip moves with the window.
    juce::Point<int> windowPositionAtMouseDown;
    juce::Point<int> mousePositionAtMouseDown;

    const int menuBarX;
    const int titleBarHeight = defaultTitleBarHeight;

    juce::MenuBarModel* menuBarModel = nullptr;
    std::unique_ptr<juce::MenuBarComponent> menuBarComponent;

    JUCE_DECLARE_NON_COPYABLE (SlateDocumentWindow)
};

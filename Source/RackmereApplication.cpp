#include "Source/RackmereApplication.h"

#include "Source/MainAppWindow.h"
#include "Source/MainComponent.h"
#include "Source/ModuleKinds.h"
#include "Source/Resources.h"
#include "audio/OxRemote/JUCEOxRemoteServer.h"
#include "gui/OxRenderer/Source/OxRenderer/OxRendererFontManager.h"
#include "gui/look_and_feel/SlateLookAndFeel.h"
#include "misc/USBDeviceAddOrRemoveWatcher.h"
#include "misc/nativeUtils.h"

RackmereApplication::RackmereApplication() = default;
RackmereApplication::~RackmereApplication() = default;

void RackmereApplication::installInterface (SlateLookAndFeel& lnf)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lnf);
    juce::Desktop::getInstance().setDefaultLookAndFeel (&lnf);

    // A missing entry gives a null stream, which registers nothing: the interface then
    // draws with whatever fonts there are.
    auto* fonts = OxRendererFontManager::getInstance();
    fonts->loadFont ("SV-Bold", createInputStreamForResource ("sv_font.ttf"));
    fonts->loadFont ("Icons", createInputStreamForResource ("Signs_OSX.ttf"));
}

juce::StringArray RackmereApplication::startupPluginList (const juce::String& commandLine, const juce::String& pluginToLoad)
{
    juce::StringArray list;
    list.addTokens (commandLine, " \t\r\n", "\"");
    list.removeEmptyStrings();

    for (int i = list.size(); --i >= 0;)
        if (JUCEOxRemoteServer::isSwitch (list[i]))
            list.remove (i);

    if (pluginToLoad.isNotEmpty())
        list.add (pluginToLoad);

    return list;
}

void RackmereApplication::applyRemoteControlSwitches (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \t\r\n", "\"");

    const auto settings = JUCEOxRemoteServer::settingsFromSwitches (
        tokens, juce::SystemStats::getEnvironmentVariable ("RACKMERE_REMOTE", {}));

    if (! settings)
        juce::Logger::writeToLog ("Remote control is off: its switches name an unknown mode or an address that does not fit");

    JUCEOxRemoteServer::setNetworkSettings (settings.value_or (oxr::OxRNetworkSettings::off()));
}

void RackmereApplication::initialise (const juce::String& commandLine)
{
    // Projects name their modules by class: every kind must be creatable by name
    // before the first project is read.
    registerModuleKinds();

    applyRemoteControlSwitches (commandLine);

    lookAndFeel = std::make_unique<SlateLookAndFeel>();
    installInterface (*lookAndFeel);

    // Hot-plugged USB devices make the MIDI selectors re-read their lists. The watcher
    // needs the message loop, so it starts here rather than with the program.
    usbWatcher = std::make_unique<USBDeviceAddOrRemoveWatcher>();
    usbWatcher->install();

    mainWindow = std::make_unique<MainAppWindow>();
    mainWindow->loadPlugins (startupPluginList (commandLine, juce::String (osx_getPlistString ("PluginToLoad"))));

    mainWindow->getMainComponent().grabKeyboardFocus();
    mainWindow->setVisible (true);
}

void RackmereApplication::shutdown()
{
    usbWatcher = nullptr;
    mainWindow = nullptr;
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel = nullptr;
}

#pragma once

// Helpers for the tests of the application shell: a settings folder of their own and
// a main component whose audio device the test pumps block by block.

#include "Source/MainComponent.h"
#include "audio/OxRemote/JUCEOxRemoteServer.h"
#include "audio/devices/RackmereAudioDeviceManager.h"
#include "tests/support/PumpedAudioDevice.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <memory>

namespace shelltest
{

/** The remote-control network the main component's bridge gets, for the scope: off
    unless the test asks for other settings. */
class ScopedRemoteNetwork
{
public:
    explicit ScopedRemoteNetwork (const oxr::OxRNetworkSettings& settings = oxr::OxRNetworkSettings::off())
        : previous (JUCEOxRemoteServer::getNetworkSettings())
    {
        JUCEOxRemoteServer::setNetworkSettings (settings);
    }

    ~ScopedRemoteNetwork()  { JUCEOxRemoteServer::setNetworkSettings (previous); }

private:
    oxr::OxRNetworkSettings previous;
};

/** Points the per-user settings folder at a fresh temporary folder for the scope. The
    framework finds that folder as ~/.config (it reads no $XDG_CONFIG_HOME), so $HOME
    moves to the temporary folder, with $XDG_CONFIG_HOME pointing at its .config. */
class ScopedSettingsFolder
{
public:
    ScopedSettingsFolder()
        : folder (juce::File::createTempFile ("rackmere-settings"))
    {
        folder.createDirectory();

        configFolder().createDirectory();
        previousHome.save ("HOME", folder);
        previousConfigHome.save ("XDG_CONFIG_HOME", configFolder());
    }

    ~ScopedSettingsFolder()
    {
        previousHome.restore();
        previousConfigHome.restore();
        folder.deleteRecursively();
    }

    juce::File configFolder() const     { return folder.getChildFile (".config"); }

    juce::File file (const juce::String& name) const
    {
        return configFolder().getChildFile ("Korvane").getChildFile ("Rackmere").getChildFile (name);
    }

    void write (const juce::String& name, const juce::String& text) const
    {
        file (name).getParentDirectory().createDirectory();
        file (name).replaceWithText (text, false, false, "\r\n");
    }

private:
    struct SavedVariable
    {
        void save (const char* variableName, const juce::File& newValue)
        {
            name = variableName;
            if (const char* old = std::getenv (name))
                previous = old;
            ::setenv (name, newValue.getFullPathName().toRawUTF8(), 1);
        }

        void restore() const
        {
            if (previous.isNotEmpty())
                ::setenv (name, previous.toRawUTF8(), 1);
            else
                ::unsetenv (name);
        }

        const char* name = nullptr;
        juce::String previous;
    };

    juce::File folder;
    SavedVariable previousHome, previousConfigHome;

    // A main component started in these surroundings opens no socket.
    ScopedRemoteNetwork remoteOff;
};

/** For the scope, every new device manager lists the pumped device type first, and so
    opens it by default. */
class ScopedPumpedDeviceType
{
public:
    explicit ScopedPumpedDeviceType (int numOutputChannels = 2)
    {
        RackmereAudioDeviceManager::setTestDeviceTypeFactory ([numOutputChannels]
        {
            return std::make_unique<testsupport::PumpedAudioDeviceType> (numOutputChannels);
        });
    }

    ~ScopedPumpedDeviceType()   { RackmereAudioDeviceManager::setTestDeviceTypeFactory ({}); }
};

} // namespace shelltest

#pragma once

#include "OxRemoteServerOSXLib/OxREnvironment.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <optional>

class OxR_ServerManagerI;

/**
    Connects the remote-control library to the host: starts the library's server,
    opens every client that connects and turns its note messages into calls on the
    listeners. The host never sends anything to a client.

    One exists at a time (getInstance). The library calls in on its receive thread,
    holding its registry lock; the bridge holds its own lock while it calls the
    listeners, so that a listener is never removed while it is being called.
    Lock order: the library's registry lock, this lock, whatever a listener takes.
*/
class JUCEOxRemoteServer : public juce::DeletedAtShutdown
{
public:
    /** Takes notes from remote clients, on the library's thread. It must not wait on
        the message thread. The note is the client's float, not yet limited; the
        velocity the client's 0..1, unchecked. */
    class Listener
    {
    public:
        virtual void oxRemoteNoteOnOrOff (int clientId, float note, float velocity, bool isNoteOn) = 0;

    protected:
        ~Listener() = default;
    };

    /** The one bridge, created (and the library started) on first use. The file is
        not used. Message thread. */
    static JUCEOxRemoteServer* getInstance (const juce::File& unused = {});

    /** The bridge while it exists, else null. Any thread. */
    static JUCEOxRemoteServer* getInstanceWithoutCreating() noexcept;

    ~JUCEOxRemoteServer() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    void removeAllListeners();

    /** Calls every listener, in the order they were added. */
    void noteOnOrOff (int clientId, float note, float velocity, bool isNoteOn);

    /** Handles one event of the library; the library calls it once per event. */
    void serverManagerCallback();

    /** The library's server manager; null when the library refused one. */
    OxR_ServerManagerI* getServerManager() const noexcept;

    //==============================================================================
    /** Where the next bridge binds and announces, and whether it opens a socket at all.
        Taken when the bridge is created; message thread. */
    static void setNetworkSettings (const oxr::OxRNetworkSettings& settings);
    static oxr::OxRNetworkSettings getNetworkSettings();

    /** The program's switches: "--remote=on|loopback|off", "--remote-bind=address[:port]"
        and "--remote-announce=address[:port]" among the command line's tokens, else the
        RACKMERE_REMOTE environment variable (on, loopback or off), else on. Nothing when
        a switch has a value it does not know. */
    static std::optional<oxr::OxRNetworkSettings> settingsFromSwitches (const juce::StringArray& commandLineTokens,
                                                                        const juce::String& environmentSwitch);

    /** True for the tokens settingsFromSwitches reads, so that nothing else takes them. */
    static bool isSwitch (const juce::String& token);

private:
    JUCEOxRemoteServer();

    static void serverEventArrived (void* bridge);
    static void clientMessagesArrived (void* clientId);
    void closeClient (int clientId);

    juce::CriticalSection lock;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (JUCEOxRemoteServer)
};

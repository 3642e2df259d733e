/*
 * Runs the remote-control bridge between a server library and the program's listeners. The
 * constructor publishes the one instance, then creates and starts the server manager with a copy
 * of the stored network settings. Server events open and close a client object per id in a shared
 * table. Each client's own callback looks itself up there, drains its messages and passes note on
 * and off to the listeners under a lock. Destruction withdraws the manager first and the instance
 * last, since callbacks can still arrive until the manager has stopped.
 */
#include "audio/OxRemote/JUCEOxRemoteServer.h"

#include "OxRemoteServerOSXLib/OxRInterface.h"
#include "OxRemoteServerOSXLib/OxRWire.h"

#include <array>
#include <cstring>
#include <atomic>
#include <mutex>

namespace
{
    // The library calls in on its own thread while the message thread creates and
    // deletes the bridge: what both sides read is atomic.
    std::atomic<JUCEOxRemoteServer*> instance { nullptr };
    std::atomic<OxR_ServerManagerI*> server { nullptr };

    // Indexed by client id; the library hands out ids 1 to 14.
    constexpr int clientTableSize = 16;
    std::array<std::atomic<OxR_ClientClassI*>, clientTableSize> clients {};

    constexpr uint32_t clientConnected = 9;
    constexpr uint32_t clientGone = 16;

    // The table's slots 0 and 15 exist but are refused here. closeClient indexes the table
    // unchecked, so its callers must pass this test first.
    bool isClientId (int id) noexcept    { return id >= 1 && id <= 14; }

    // Guards the settings object behind storedSettings(). That function returns a reference, so
    // the lock must be held until the copy in or out is done.
    std::mutex settingsLock;

    // Until the program says otherwise: RACKMERE_REMOTE, else every local address. A
    // word it does not know turns remote control off rather than guessing.
    oxr::OxRNetworkSettings& storedSettings()
    {
        // Evaluated once, on the first call; a later change of the environment variable has no
        // effect.
        static oxr::OxRNetworkSettings settings = JUCEOxRemoteServer::settingsFromSwitches (
            {}, juce::SystemStats::getEnvironmentVariable ("RACKMERE_REMOTE", {})).value_or (oxr::OxRNetworkSettings::off());
        return settings;
    }

    /** "address" or "address:port", the address dotted IPv4; the port stays when not given. */
    bool parseEndpoint (const juce::String& text, std::string& address, int& port)
    {
        const auto addressPart = text.upToFirstOccurrenceOf (":", false, false);

        if (! oxr::parseIPv4 (addressPart.toStdString()))
            return false;

        if (text.containsChar (':'))
        {
            const auto portPart = text.fromFirstOccurrenceOf (":", false, false);

            // Five digits at most keep the number within an int: "99999" still converts and is
            // then refused by the range test below, while "80a" and an empty port stop here.
            if (portPart.isEmpty() || portPart.length() > 5 || ! portPart.containsOnly ("0123456789"))
                return false;

            const auto value = portPart.getIntValue();

            if (value > 65535)
                return false;

            port = value;
        }

        // Written only after every test has passed, so a refused text leaves both address and port
        // as they were.
        address = addressPart.toStdString();
        return true;
    }
}

//==============================================================================
JUCEOxRemoteServer* JUCEOxRemoteServer::getInstance (const juce::File&)
{
    if (auto* existing = instance.load())
        return existing;

    // The constructor stores the new object in instance, which is how the next call finds it.
    return new JUCEOxRemoteServer();
}

JUCEOxRemoteServer* JUCEOxRemoteServer::getInstanceWithoutCreating() noexcept
{
    return instance.load();
}

JUCEOxRemoteServer::JUCEOxRemoteServer()
{
    // Published before the library starts: its first callback may come at once.
    instance.store (this);

    oxr::OxRServerEnvironment environment;
    // Copied at construction: setNetworkSettings must be called before the bridge is created to
    // have an effect on it.
    environment.network = getNetworkSettings();

    if (auto* manager = OxR_createServerManagerIn (&JUCEOxRemoteServer::serverEventArrived, this, environment))
    {
        // Stored before start(), because serverManagerCallback takes the manager from here and
        // drops the event when it finds null. If no manager could be created, the bridge lives on
        // without a server.
        server.store (manager);
        manager->start();
    }
}

JUCEOxRemoteServer::~JUCEOxRemoteServer()
{
    // The host removes itself before it deletes the bridge.
    jassert (listeners.isEmpty());
    removeAllListeners();

    // Stopping joins the library's threads: no callback runs after this.
    if (auto* manager = server.exchange (nullptr))
    {
        // The exchange above has already emptied server, so an event that arrives while stop() is
        // running returns early instead of using a manager about to be destroyed.
        manager->stop();
        manager->destroyObject();
    }

    for (auto& client : clients)
        client.store (nullptr);

    // Cleared after the stop, because clientMessagesArrived reaches the bridge through this
    // pointer.
    instance.store (nullptr);
}

OxR_ServerManagerI* JUCEOxRemoteServer::getServerManager() const noexcept
{
    // Null when no manager was created, and from the moment destruction takes it out.
    return server.load();
}

//==============================================================================
void JUCEOxRemoteServer::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    // A listener added twice is still called once per note, and one removal is enough.
    listeners.addIfNotAlreadyThere (listener);
}

void JUCEOxRemoteServer::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.removeFirstMatchingValue (listener);
}

void JUCEOxRemoteServer::removeAllListeners()
{
    const juce::ScopedLock sl (lock);
    listeners.clear();
}

void JUCEOxRemoteServer::noteOnOrOff (int clientId, float note, float velocity, bool isNoteOn)
{
    // Held while the listeners run, so removeListener on another thread waits for a delivery in
    // progress. A slow listener holds up both.
    const juce::ScopedLock sl (lock);

    for (auto* listener : listeners)
        listener->oxRemoteNoteOnOrOff (clientId, note, velocity, isNoteOn);
}

//==============================================================================
void JUCEOxRemoteServer::serverEventArrived (void* bridge)
{
    static_cast<JUCEOxRemoteServer*> (bridge)->serverManagerCallback();
}

void JUCEOxRemoteServer::serverManagerCallback()
{
    auto* manager = server.load();

    if (manager == nullptr)
        return;

    OxRVOMessage* event = nullptr;
    manager->readMessage (event);

    // The first data byte is the client id, so an event without data is dropped.
    if (event == nullptr || event->length() < 1)
        return;

    const auto type = event->type();
    const int clientId = event->data[0];

    if (! isClientId (clientId))
        return;

    if (type == clientConnected)
    {
        // A repeated connect for the same id must first release the old client, or storing the new
        // pointer would lose it.
        closeClient (clientId);

        // The id itself travels as the user data pointer and is cast back in
        // clientMessagesArrived, so there is no object to keep alive.
        auto* client = manager->createClientClass ((uint32_t) clientId, &JUCEOxRemoteServer::clientMessagesArrived,
                                                   reinterpret_cast<void*> ((uintptr_t) clientId));
        // Stored before start(), since the client's callback finds its client through this slot.
        clients[(size_t) clientId].store (client);

        // Starting empties what the client sent before it connected.
        if (client != nullptr)
            client->start();
    }
    else if (type == clientGone)
    {
        closeClient (clientId);
    }
}

void JUCEOxRemoteServer::closeClient (int clientId)
{
    // Taking the pointer out atomically lets only one caller stop and destroy a client; an empty
    // slot is left alone.
    if (auto* client = clients[(size_t) clientId].exchange (nullptr))
    {
        client->stop();
        client->destroyObject();
    }
}

void JUCEOxRemoteServer::clientMessagesArrived (void* userData)
{
    const auto clientId = (int) reinterpret_cast<uintptr_t> (userData);

    if (! isClientId (clientId))
        return;

    auto* client = clients[(size_t) clientId].load();

    if (client == nullptr)
        return;

    // One callback may stand for several waiting messages, so it reads until there is none or one
    // of type 0.
    for (;;)
    {
        OxRVOMessage* message = nullptr;
        client->readMessage (message);

        if (message == nullptr || message->type() == 0)
            return;

        const auto type = message->type();

        if (type != oxr::MessageType::noteOn && type != oxr::MessageType::noteOff)
            continue;

        // Bytes the message does not have read as 0.
        uint8_t payload[8] = {};
        // Note in bytes 0 to 3, velocity in 4 to 7. A 4-byte message keeps its note and gets zero
        // velocity bytes; anything past 8 is ignored.
        std::memcpy (payload, message->data, juce::jmin<size_t> (sizeof (payload), message->length()));

        if (auto* bridge = instance.load())
            bridge->noteOnOrOff (clientId, oxr::getFloat (payload), oxr::getFloat (payload + 4),
                                 type == oxr::MessageType::noteOn);
    }
}

//==============================================================================
void JUCEOxRemoteServer::setNetworkSettings (const oxr::OxRNetworkSettings& settings)
{
    const std::lock_guard<std::mutex> hold (settingsLock);
    storedSettings() = settings;
}

oxr::OxRNetworkSettings JUCEOxRemoteServer::getNetworkSettings()
{
    const std::lock_guard<std::mutex> hold (settingsLock);
    return storedSettings();
}

bool JUCEOxRemoteServer::isSwitch (const juce::String& token)
{
    // The equals sign is part of each prefix, so a bare "--remote" does not count.
    return token.startsWith ("--remote=") || token.startsWith ("--remote-bind=") || token.startsWith ("--remote-announce=");
}

std::optional<oxr::OxRNetworkSettings> JUCEOxRemoteServer::settingsFromSwitches (const juce::StringArray& tokens,
                                                                                  const juce::String& environmentSwitch)
{
    auto mode = environmentSwitch.trim();

    // The command line overrides the environment, and the last of several switches wins.
    for (const auto& token : tokens)
        if (token.startsWith ("--remote="))
            mode = token.fromFirstOccurrenceOf ("=", false, false);

    auto settings = oxr::OxRNetworkSettings::fromSwitch (mode.toStdString());

    if (! settings)
        return std::nullopt;

    // A second pass, so that given endpoints replace those of the mode wherever they stand among
    // the tokens. One malformed endpoint rejects the whole set.
    for (const auto& token : tokens)
    {
        const auto value = token.fromFirstOccurrenceOf ("=", false, false);

        if (token.startsWith ("--remote-bind=") && ! parseEndpoint (value, settings->bindAddress, settings->bindPort))
            return std::nullopt;

        if (token.startsWith ("--remote-announce=") && ! parseEndpoint (value, settings->announceAddress, settings->announcePort))
            return std::nullopt;
    }

    // Loopback only means nothing is bound or announced outside this machine either.
    if (settings->loopbackOnly)
        for (const auto& address : { settings->bindAddress, settings->announceAddress })
            if (! oxr::isLoopback (*oxr::parseIPv4 (address)))
                return std::nullopt;

    return settings;
}

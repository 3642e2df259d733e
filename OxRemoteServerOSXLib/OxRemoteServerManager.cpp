/*
 * Controls the life of the servers and of the state that outlasts each of them. A start resets the
 * id counter and the event queue, then creates and starts a server; a stop ends the servers'
 * threads before it destroys the client objects those threads use. The server list and the
 * registry have separate locks. The host polls events from the queue after being signalled.
 */
#include "OxRemoteServerManager.h"

#include <chrono>
#include <random>
#include <thread>

using namespace oxr;

OxRemoteServerManager::OxRemoteServerManager (OxRCallback callbackToUse, void* userDataToUse, OxR_BaseClass* baseToUse,
                                              OxRServerEnvironment environmentToUse)
    : callback (callbackToUse), userData (userDataToUse), base (baseToUse), environment (std::move (environmentToUse))
{
    MakeUniqueId();
    servers.reserve (64);
}

OxRemoteServerManager::~OxRemoteServerManager()
{
    stop();
    // The stop above does nothing when the manager is not running, but servers may exist even so
    // if scanForNetworkInterfaces was called directly.
    clearNetworkInterfacesList();

    OxRScopedLock hold (registry.lock);
    registry.clients.clear();
}

void OxRemoteServerManager::MakeUniqueId()
{
    std::random_device seed;
    std::mt19937 generator (seed());
    // The remainder lies in 0 to 65534, so adding 1 gives 1 to 65535 and never 0.
    serverId = (uint32_t) (generator() % 65535) + 1;
}

bool OxRemoteServerManager::start()
{
    if (running)
        return true;

    {
        OxRScopedLock hold (registry.lock);
        registry.clientIdCounter = 0;
    }

    // Cleared before the server starts, so that failure events posted during the start are kept.
    events.clear();
    scanForNetworkInterfaces();
    running = true;
    return true;
}

void OxRemoteServerManager::scanForNetworkInterfaces()
{
    if (! environment.network.enabled)
        return;

    OxRScopedLock hold (serversLock);
    // The address stays empty until a hello shows which interface faces the client.
    servers.push_back (std::make_unique<OxRemoteServer> ("", callback.load(), userData.load(), base, serverId,
                                                         registry, events, environment));
    servers.back()->startServer();
}

void OxRemoteServerManager::stop()
{
    // The exchange lets only one of several simultaneous callers do the teardown.
    if (! running.exchange (false))
        return;

    clearNetworkInterfacesList();

    // Every server's threads have ended: nothing touches a client object any more.
    OxRScopedLock hold (registry.lock);
    registry.clients.clear();
}

void OxRemoteServerManager::clearNetworkInterfacesList()
{
    OxRScopedLock hold (serversLock);

    for (auto& server : servers)
    {
        server->stopServer();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    servers.clear();
}

OxRemoteServer* OxRemoteServerManager::getServer()
{
    OxRScopedLock hold (serversLock);
    return servers.empty() ? nullptr : servers.back().get();
}

OxRemoteClientClass* OxRemoteServerManager::createClient (uint32_t clientId)
{
    if (clientId < 1 || clientId > 15)
        return nullptr;

    OxRScopedLock hold (registry.lock);
    // Only looks the client up. The pointer must not be used after a stop, which destroys the
    // object.
    return registry.find (clientId);
}

void OxRemoteServerManager::readFromMessageBuffer (uint32_t& type, const uint8_t*& value, uint32_t& length)
{
    const auto event = events.take();

    if (! event)
    {
        type = 0;
        value = nullptr;
        length = 0;
        return;
    }

    type = event->type;
    length = event->length;
    value = nullptr;

    if (length != 0)
    {
        // Wipes what an earlier read left, so the bytes after the four of the value are zero.
        std::fill (std::begin (valueBuffer), std::end (valueBuffer), 0);
        putU32 (valueBuffer, event->value);
        value = valueBuffer;
    }
}

void OxRemoteServerManager::setCallback (OxRCallback newCallback, void* newUserData)
{
    userData = newUserData;
    callback = newCallback;
}

void OxRemoteServerManager::startupScanThread()
{
    while (running)
    {
        {
            OxRScopedLock hold (serversLock);

            for (auto& server : servers)
                server->sendServerBroadcastPacket();
        }

        // 150 waits of 100 ms make 15 seconds, yet a stop is noticed within about 100 ms. The list
        // lock is free meanwhile.
        for (int i = 0; i < 150 && running; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

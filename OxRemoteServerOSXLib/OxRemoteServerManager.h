#pragma once

#include "OxRemoteServer.h"

#include <memory>
#include <vector>

/**
    Owns the servers (one per start), the registry of client objects, the event queue and
    the locks they share, and hands events to the host through the callback.
*/
class OxRemoteServerManager
{
public:
    static constexpr size_t valueBufferSize = 200;

    OxRemoteServerManager (OxRCallback callback, void* userData, OxR_BaseClass* base,
                           oxr::OxRServerEnvironment environment = {});
    ~OxRemoteServerManager();

    OxRemoteServerManager (const OxRemoteServerManager&) = delete;
    OxRemoteServerManager& operator= (const OxRemoteServerManager&) = delete;

    /** Ids from 1 again, an empty event queue and a new server. Answers true. */
    bool start();
    /** Stops and destroys the servers, then the client objects. */
    void stop();

    void scanForNetworkInterfaces();
    void clearNetworkInterfacesList();
    bool serverIsRunning() const noexcept { return running; }

    /** The registered client object with the id (1..15), or null. */
    OxRemoteClientClass* createClient (uint32_t clientId);

    /** Takes the oldest event: type 0, null and 0 when there is none. The value stays valid
        until the next read. */
    void readFromMessageBuffer (uint32_t& type, const uint8_t*& value, uint32_t& length);

    /** A new pseudo-random server id, 1..65535. */
    void MakeUniqueId();
    uint32_t getServerId() const noexcept { return serverId; }

    /** For servers created from now on. */
    void setCallback (OxRCallback newCallback, void* newUserData);

    /** Announces every server again every 15 seconds while running; nothing starts it. */
    void startupScanThread();
    static void staticScanThreadStart (OxRemoteServerManager*) {}

    /** The current server (tests look at its port); null while stopped or with the network off. */
    OxRemoteServer* getServer();
    oxr::OxRClientRegistry& getRegistry() noexcept { return registry; }
    oxr::OxRServerEventQueue& getEvents() noexcept { return events; }

private:
    OxRMutex serversLock;
    oxr::OxRClientRegistry registry;      // with the registry lock
    oxr::OxRServerEventQueue events;      // with the event lock

    uint32_t serverId = 1;
    std::atomic<OxRCallback> callback;
    std::atomic<void*> userData;
    OxR_BaseClass* const base;
    const oxr::OxRServerEnvironment environment;
    std::atomic<bool> running { false };

    std::vector<std::unique_ptr<OxRemoteServer>> servers;
    uint8_t valueBuffer[valueBufferSize] = {};
};

#pragma once

#include "OxRClientRegistry.h"
#include "OxREnvironment.h"
#include "OxRServerEvents.h"
#include "OxRUdpSocket.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

/**
    The UDP endpoint of the remote-control protocol. Its receive thread answers hellos,
    registers clients and hands their datagrams to the client objects; its send thread
    gives every client object a send tick every 18 ms. It announces itself once when it
    starts and tells its clients when it stops.

    Datagrams are untrusted: a hello is answered only at the address it came from, and a
    client's datagrams count only from the address it registered with.

    The registry and the event queue belong to the manager, which creates one server for
    each start; a server is never restarted.
*/
class OxRemoteServer
{
public:
    static constexpr int sendIntervalMilliseconds = 18;
    static constexpr int helloRepeatsBeforeEvent = 8;

    OxRemoteServer (std::string_view serverAddress, OxRCallback callback, void* userData, OxR_BaseClass* base,
                    uint32_t serverId, oxr::OxRClientRegistry& registry, oxr::OxRServerEventQueue& events,
                    oxr::OxRServerEnvironment environment);

    /** Stops a running server and closes any socket still open. */
    ~OxRemoteServer();

    OxRemoteServer (const OxRemoteServer&) = delete;
    OxRemoteServer& operator= (const OxRemoteServer&) = delete;

    /** Opens the sockets, starts the receive thread and announces the server. Each failure
        posts event 15 and the start goes on. */
    void startServer();

    /** Clears the callback, ends both threads, tells every client that the server goes down
        and closes the sockets. Only a running server stops; a stopping one starts nothing. */
    void stopServer();

    void sendServerBroadcastPacket();
    void sendServerDownPacket();

    /** Sets the server address to the interface that lies in the client's subnet. */
    void findServerIpForClient (std::string_view clientAddress);

    void addToMessageBuffer (uint32_t type, uint32_t value);
    /** Posts an event and wakes the host, while the callback is set. */
    void sendCallback (uint32_t type, uint32_t value);

    /** One received datagram from the given source, as the receive loop handles it. */
    void handleDatagram (const uint8_t* bytes, size_t size, const oxr::OxREndpoint& source);

    /** One send tick over all client objects, in registry order. */
    void sendServerDataAndResponsePacket();

    std::string getServerIp() const;
    bool isClientConnected() const;

    /** The port the receive socket is bound to; 0 when it is not. */
    uint16_t getReceivePort() const { return receiveSocket.boundPort(); }

    /** Datagrams that the loopback-only setting kept from leaving the machine. */
    uint64_t getRefusedSendCount() const;

    bool isReceiving() const noexcept { return receiving; }
    bool isSending() const noexcept { return sending; }

    /** The dotted address among the interfaces that serves a client: the same first three
        parts, or the same first two for a link-local client (169.x); the last match wins. */
    static std::string matchServerAddress (std::string_view clientAddress, const std::vector<std::string>& interfaces);

private:
    static void staticThreadStart (OxRemoteServer* server) { server->startupUdpThread(); }
    static void staticSendThreadStart (OxRemoteServer* server) { server->sendThread(); }

    void startupUdpThread();
    void sendThread();
    void startSendLoopIfNeeded();

    void handleHello (const oxr::OxRClientPacket& packet, const oxr::OxREndpoint& source);
    void handleClientDatagram (const oxr::OxRClientPacket& packet, const oxr::OxREndpoint& source);
    void sendToClient (const OxRemoteClientClass& client, const oxr::OxRServerPacket& packet);
    void sendHelloReply (const OxRemoteClientClass& client, uint32_t serverTag);
    void closeSockets();

    const int port;
    std::atomic<OxRCallback> callback;
    std::atomic<void*> userData;
    OxR_BaseClass* const base;
    const uint32_t serverId;
    oxr::IP_ADDRESS_STRING serverAddress {};   // under the registry lock

    oxr::OxRClientRegistry& registry;
    oxr::OxRServerEventQueue& events;
    const oxr::OxRServerEnvironment environment;
    const oxr::OxRClock& clock;

    std::atomic<bool> receiving { false };
    std::atomic<bool> sending { false };

    // Read and written on the receive thread only.
    std::array<bool, 16> announced {};
    std::array<int, 16> refreshSeen {};

    oxr::OxRUdpSocket sendSocket, receiveSocket, broadcastSocket;
    oxr::OxRDatagramSender& sender;
    oxr::OxREndpoint receiveAddress;
    int wakeDescriptor = -1;

    std::mutex threadsMutex;              // guards starting threads against a stop
    bool stopping = false;                // under threadsMutex
    std::thread receiveThread, sendLoopThread;

    std::mutex sendSleepMutex;
    std::condition_variable sendSleep;
};

#pragma once

#include "OxRCrossplatform.h"
#include "OxREnvironment.h"
#include "OxRRecords.h"
#include "OxRServerEvents.h"
#include "OxRWire.h"

#include <atomic>
#include <deque>
#include <string>
#include <vector>

/**
    Everything the server knows about one registered remote client: its address, port,
    id and device texts, the tags of both directions, a send queue of reliable server
    datagrams that go out one at a time until acknowledged, and a receive queue of the
    messages unpacked from its datagrams, each item taken at most once.

    The receive thread hands it datagrams, the send thread gives it a tick every 18 ms;
    both hold the server's registry lock. The object's own lock guards its queues.
*/
class OxRemoteClientClass
{
public:
    /** Both queues are bounded: a client that nobody reads must not grow them without end. */
    static constexpr size_t receiveQueueMessageLimit = 1024;
    static constexpr size_t receiveQueueByteLimit = 256 * 1024;
    static constexpr size_t sendQueueLimit = 1024;

    /** Holds the largest payload a client item can carry, so every message reads whole. */
    static constexpr size_t readBufferSize = oxr::maxDataSize;

    /** Silence of more than this many whole seconds stops everything sent to the client. */
    static constexpr uint64_t silenceLimitSeconds = 2;

    struct QueuedDatagram
    {
        uint32_t serverTag = 0;
        uint32_t discardId = 0;
        uint8_t type = oxr::DatagramType::serverMessages;
        std::vector<uint8_t> data;
    };

    struct Message
    {
        uint32_t type = 0;
        std::vector<uint8_t> payload;
    };

    /** The address must be dotted IPv4 text; datagrams go to it at the port. */
    OxRemoteClientClass (oxr::OxRDatagramSender* sendSocket, std::string_view clientAddress, unsigned port,
                         OxRCallback clientCallback, OxRCallback serverCallback, oxr::OxRServerEventQueue* events,
                         void* serverUserData, OxR_BaseClass* base, const oxr::OxRClock& clock);

    OxRemoteClientClass (const OxRemoteClientClass&) = delete;
    OxRemoteClientClass& operator= (const OxRemoteClientClass&) = delete;

    //==============================================================================
    void setClientId (uint8_t id) noexcept { clientId = id; }
    uint8_t getClientId() const noexcept { return clientId; }

    void setIpAdress (std::string_view address);
    std::string getIpAdress() const;
    /** The address as a number, 0 when the text was no IPv4 address. */
    uint32_t getAddressValue() const noexcept { return addressValue; }

    void setPort (unsigned newPort) noexcept { port = newPort; }
    unsigned getPort() const noexcept { return port; }

    void setClientDeviceName (std::string_view text);
    void setClientAppName (std::string_view text);
    void setClientDeviceModel (std::string_view text);
    void setClientRemoteType (uint8_t type) noexcept { remoteType = type; }

    /** Empty texts and 0 until the client has connected. */
    std::string getClientDeviceName() const;
    std::string getClientAppName() const;
    std::string getClientDeviceModel() const;
    uint8_t getClientRemoteType() const noexcept { return connected ? remoteType.load() : 0; }
    uint32_t getClientDeviceInfo (OxR_ClientDeviceInfo& info) const;

    //==============================================================================
    uint32_t getLastReceivedClientTag() const noexcept { return lastReceivedClientTag; }
    void setLastReceivedClientTag (uint32_t tag) noexcept { lastReceivedClientTag = tag; }

    /** The highest server tag the client has acknowledged in order. */
    uint32_t getLastReceivedServerTag() const noexcept { return acknowledgedServerTag; }
    void setLastReceivedServerTag (uint32_t tag) noexcept { acknowledgedServerTag = tag; }

    void setLastClientPacketTime (uint64_t seconds) noexcept { lastPacketTime = seconds; }
    uint64_t getLastClientPacketTime() const noexcept { return lastPacketTime; }

    uint32_t getHighestItemTag() const noexcept { return highestItemTag; }

    bool isConnected() const noexcept { return connected; }
    void setConnected (bool isNowConnected) noexcept { connected = isNowConnected; }
    bool isTimedOut() const noexcept { return timedOut; }
    void setClientTimedOut() noexcept;

    int getHelloCount() const noexcept { return helloCount; }
    /** Answers the new count. */
    int addHello() noexcept { return ++helloCount; }
    void resetHelloCount() noexcept { helloCount = 0; }

    //==============================================================================
    /** Next server tag 2, acknowledged server tag 1. */
    void resetCurrentServerTag();
    void cleanSendBuffer();
    /** Tag in flight 1, highest item tag 0, both queues emptied. */
    void cleanReceiveBuffer();
    /** Empties the receive queue, whichever way it is called. */
    void setCallbacksEnabled (bool enabled);

    /** The callback is replaced only by a non-null one; user data and base always. */
    void setCallback (OxRCallback callback, void* userData, OxR_BaseClass* base);
    void destroyTarget() noexcept { clientCallback = nullptr; }
    OxR_BaseClass* getBase() const noexcept { return base; }

    /** Takes the data of one client datagram: a MIDI record's tag, or the items of packed messages. */
    void addToReceiveBuffer (const oxr::OxRClientPacket& packet);

    /** Takes the oldest message; type 0, no payload and length 0 when there is none. The
        payload stays valid until the next read. */
    void getFromReceiveBuffer (uint32_t& type, const uint8_t*& payload, uint32_t& length);

    size_t getReceiveQueueSize() const;
    size_t getReceiveQueueBytes() const;
    size_t getSendQueueSize() const;
    std::vector<QueuedDatagram> getSendQueue() const;

    /** Queues message (type, value as the 4th of four payload bytes) and wakes the reader. */
    void sendCallback (uint8_t type, uint8_t value);

    /** Posts {type, value, 4} to the server's events and calls the server callback. */
    void sendServerCallback (uint32_t type, uint32_t value);

    /** Queues one message for the client: false for an empty payload, one above 8083 bytes or
        a full send queue. */
    bool addToSendBuffer (uint32_t messageType, const void* payload, uint32_t length);

    /** The send tick: the datagram in flight or a keep-alive, or nothing to a silent client. */
    void sendServerDataAndResponsePacket();

    /** Replies are sent by the server itself; kept for the interface. */
    void sendResponsePacket() {}

    //==============================================================================
    void beginPackingMode (uint32_t discardId);
    void endPackingMode();
    void clearDiscardableMessages();
    void beginMessageFilter (OxRMessageFilter filter, void* userData);

private:
    void sendTo (const oxr::OxRServerPacket& packet);
    void queueNewDatagram (std::vector<uint8_t> data, uint32_t discardId);   // under the lock
    void flushPackingBuffer();                                              // under the lock
    bool appendToReceiveQueue (uint32_t type, const uint8_t* payload, size_t size);  // under the lock
    void callClientCallback();

    mutable OxRMutex lock;

    std::atomic<OxRCallback> clientCallback { nullptr };
    std::atomic<void*> clientUserData { nullptr };
    std::atomic<OxR_BaseClass*> base { nullptr };
    OxRCallback serverCallback;
    void* serverUserData;
    oxr::OxRServerEventQueue* events;

    oxr::OxRDatagramSender* sendSocket;
    const oxr::OxRClock& clock;

    std::atomic<uint32_t> lastReceivedClientTag { 0 };
    std::atomic<uint32_t> acknowledgedServerTag { 0 };
    std::atomic<uint32_t> highestItemTag { 0 };
    uint32_t nextServerTag = 2;       // under the lock
    uint32_t tagInFlight = 1;         // under the lock
    std::atomic<uint64_t> lastPacketTime;
    std::atomic<bool> timedOut { false };
    std::atomic<bool> connected { false };
    std::atomic<int> helloCount { 0 };
    std::atomic<bool> toldNoReader { false };

    bool packing = false;             // under the lock
    uint32_t packingDiscardId = 0;    // under the lock
    std::vector<uint8_t> packingBuffer;

    std::string address;              // under the lock
    std::atomic<uint32_t> addressValue { 0 };
    std::atomic<uint8_t> clientId { 0 };
    std::atomic<unsigned> port;
    std::string deviceName, applicationName, deviceModel;   // under the lock
    std::atomic<uint8_t> remoteType { 0 };

    std::deque<QueuedDatagram> sendQueue;
    std::deque<Message> receiveQueue;
    size_t receiveQueueBytes = 0;

    uint8_t readBuffer[readBufferSize];
};

/** Decodes an unsigned LEB128 number from at most size bytes; used tells how many it took
    (0 when the number did not end within them or does not fit 32 bits). */
uint32_t ULEB128ToUlong (const uint8_t* bytes, size_t size, size_t& used);

/*
 * Lets tests drive a server object by hand, without starting it. The harness passes a settable
 * clock, a recording transport and a fixed interface list to the server through its environment.
 * Datagrams go in through deliver() or the helpers built on it, after which replies, events and
 * client state can be read back. Taking replies or events empties their list, so a check sees only
 * what came since the last take. The free functions encode message items and drain a client's
 * receive queue.
 */
#pragma once

#include "OxRemoteServerOSXLib/OxRemoteServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

/*
    Stand-ins for what the remote-control library takes from its surroundings: a clock
    the test sets, a transport that records datagrams instead of sending them (and fails
    the test for any address outside 127/8), and a server fed datagrams by hand.
*/
namespace remotetest
{
    class FakeClock : public oxr::OxRClock
    {
    public:
        uint64_t nowSeconds() const override { return seconds; }
        void advance (uint64_t by) { seconds += by; }

        std::atomic<uint64_t> seconds { 1000 };
    };

    /* Reads a recorded datagram by fixed offsets: server tag in bytes 1 to 4, last client tag in 5
       to 8, type in byte 9, data from byte 10. The accessors do not check the length, so they need
       at least ten bytes. */
    struct SentDatagram
    {
        oxr::OxREndpoint to;
        std::vector<uint8_t> bytes;

        uint8_t type() const { return bytes[9]; }
        uint32_t serverTag() const { return oxr::getU32 (bytes.data() + 1); }
        uint32_t lastClientTag() const { return oxr::getU32 (bytes.data() + 5); }
        std::vector<uint8_t> data() const { return { bytes.begin() + 10, bytes.end() }; }
        std::string text() const { return { bytes.begin() + 10, bytes.end() }; }
    };

    class FakeTransport : public oxr::OxRDatagramSender
    {
    public:
        bool sendDatagram (const oxr::OxREndpoint& to, const uint8_t* bytes, size_t size) override
        {
            /* This marks the test as failed but does not return, so the datagram is still recorded
               and reported as sent. */
            if (! oxr::isLoopback (to.address))
                ADD_FAILURE() << "datagram to " << oxr::formatIPv4 (to.address);

            std::lock_guard<std::mutex> hold (lock);
            sent.push_back ({ to, { bytes, bytes + size } });
            return true;
        }

        std::vector<SentDatagram> take()
        {
            std::lock_guard<std::mutex> hold (lock);
            return std::exchange (sent, {});
        }

    private:
        std::mutex lock;
        std::vector<SentDatagram> sent;
    };

    inline oxr::OxREndpoint endpoint (const std::string& address, uint16_t port = 5000)
    {
        /* The parse result is dereferenced unchecked, so the address must be a valid dotted IPv4
           string. */
        return { *oxr::parseIPv4 (address), port };
    }

    /** An unstarted server whose datagrams the test hands over and whose replies it reads. */
    struct ServerHarness
    {
        static constexpr uint32_t serverId = 77;

        explicit ServerHarness (std::vector<std::string> interfaceAddresses = { "127.0.0.1", "10.20.30.40" })
            : interfaces (std::move (interfaceAddresses)),
              server ("", &wake, this, nullptr, serverId, registry, events, environment())
        {
        }

        oxr::OxRServerEnvironment environment()
        {
            /* The environment holds pointers into this harness and a lambda that captures it, so a
               harness must stay where it was built. */
            oxr::OxRServerEnvironment env;
            env.network = oxr::OxRNetworkSettings::loopback();
            env.clock = &clock;
            env.sender = &transport;
            env.listInterfaces = [this] { return interfaces; };
            return env;
        }

        static void wake (void* harness) { ++static_cast<ServerHarness*> (harness)->wakes; }

        void deliver (const std::string& source, const std::vector<uint8_t>& bytes, uint16_t sourcePort = 6000)
        {
            server.handleDatagram (bytes.data(), bytes.size(), endpoint (source, sourcePort));
        }

        /* The default data is a single zero byte, which makes the datagram eleven bytes long
           instead of a bare ten-byte header. */
        void send (const std::string& source, uint8_t clientId, uint32_t clientTag, uint32_t acknowledged, uint8_t type,
                   const std::vector<uint8_t>& data = { 0 })
        {
            deliver (source, oxr::encodeClientPacket (clientId, clientTag, acknowledged, type, data.data(), data.size()));
        }

        void hello (const std::string& source, const std::string& text)
        {
            send (source, 0, 0, 0, oxr::DatagramType::hello, { text.begin(), text.end() });
        }

        void hello (const std::string& source, uint16_t port = 5000, const std::string& names = "VO:App:Model:Device")
        {
            hello (source, source + ":" + std::to_string (port) + ":" + names);
        }

        std::vector<OxRServerMessage> takeEvents()
        {
            std::vector<OxRServerMessage> taken;

            while (auto event = events.take())
                taken.push_back (*event);

            return taken;
        }

        OxRemoteClientClass* client (uint32_t id)
        {
            /* The lock covers only the lookup. The returned pointer is used after its release, so
               it relies on the registry keeping the client. */
            OxRScopedLock hold (registry.lock);
            return registry.find (id);
        }

        FakeClock clock;
        FakeTransport transport;
        std::vector<std::string> interfaces;
        oxr::OxRClientRegistry registry;
        oxr::OxRServerEventQueue events;
        std::atomic<int> wakes { 0 };
        /* Declared last so that the members handed to its constructor are built before it and
           destroyed after it. */
        OxRemoteServer server;
    };

    inline std::vector<uint8_t> clientItems (std::initializer_list<std::pair<uint32_t, std::vector<uint8_t>>> items,
                                             uint8_t type = (uint8_t) oxr::MessageType::noteOn)
    {
        std::vector<uint8_t> data;

        for (const auto& [tag, payload] : items)
            oxr::appendClientItem (data, type, tag, payload.data(), payload.size());

        return data;
    }

    /** Reads every queued message of a client object. */
    inline std::vector<std::pair<uint32_t, std::vector<uint8_t>>> readAll (OxRemoteClientClass& client)
    {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> messages;

        for (;;)
        {
            uint32_t type = 0, length = 0;
            const uint8_t* payload = nullptr;
            client.getFromReceiveBuffer (type, payload, length);

            /* Type 0 means the queue is empty. It is preset before each read, so a call that
               leaves it untouched also ends the loop. */
            if (type == 0)
                return messages;

            messages.push_back ({ type, { payload, payload + length } });
        }
    }
}

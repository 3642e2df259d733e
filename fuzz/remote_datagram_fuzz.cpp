// Feeds arbitrary datagrams from loopback senders to a remote-control server that is
// not started: the datagram reader, the hello parser, the registry and the client
// objects see them as the receive thread would, and every reply is checked to go to a
// loopback address. After the datagrams, a send tick and a read of every client's queue.
//
// Input: records of [sender: 1 byte][length: 2 bytes, little-endian][datagram].

#include "OxRemoteServerOSXLib/OxRemoteServer.h"

#include <cstdlib>

namespace
{
    class CheckingSink : public oxr::OxRDatagramSender
    {
    public:
        bool sendDatagram (const oxr::OxREndpoint& to, const uint8_t* bytes, size_t size) override
        {
            if (! oxr::isLoopback (to.address) || to.port == 0 || size < oxr::headerSize || size > oxr::maxDatagramSize
                 || bytes[0] != oxr::serverProtocolByte)
                std::abort();

            return true;
        }
    };

    class FixedClock : public oxr::OxRClock
    {
    public:
        uint64_t nowSeconds() const override { return seconds; }
        uint64_t seconds = 100;
    };

    void wake (void*) {}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static CheckingSink sink;
    FixedClock clock;

    oxr::OxRServerEnvironment environment;
    environment.network = oxr::OxRNetworkSettings::loopback();
    environment.clock = &clock;
    environment.sender = &sink;
    environment.listInterfaces = [] { return std::vector<std::string> { "127.0.0.1", "169.254.1.1" }; };

    oxr::OxRClientRegistry registry;
    oxr::OxRServerEventQueue events;
    OxRemoteServer server ("", &wake, nullptr, nullptr, 77, registry, events, environment);

    size_t offset = 0;

    while (size - offset >= 3)
    {
        const uint8_t sender = data[offset];
        const size_t length = std::min<size_t> (oxr::getU16 (data + offset + 1), size - offset - 3);
        const uint8_t* datagram = data + offset + 3;
        offset += 3 + length;

        // The parsers on their own, as well as inside the server.
        if (auto packet = oxr::decodeClientPacket (datagram, length))
            oxr::parseHello (packet->data, packet->dataSize);

        server.handleDatagram (datagram, length, { (127u << 24) | (uint32_t) (1 + sender % 16), 4000 });

        // Time moves on now and then, so that silence and time-outs are reached too.
        if (sender >= 0xF0)
        {
            clock.seconds += sender & 0x03;
            server.sendServerDataAndResponsePacket();
        }
    }

    server.sendServerDataAndResponsePacket();

    OxRScopedLock hold (registry.lock);

    for (const auto& client : registry.clients)
    {
        if (client->getReceiveQueueSize() > OxRemoteClientClass::receiveQueueMessageLimit
             || client->getReceiveQueueBytes() > OxRemoteClientClass::receiveQueueByteLimit)
            std::abort();

        for (;;)
        {
            uint32_t type = 0, length = 0;
            const uint8_t* payload = nullptr;
            client->getFromReceiveBuffer (type, payload, length);

            if (type == 0)
                break;

            if (length > OxRemoteClientClass::readBufferSize || payload == nullptr)
                std::abort();
        }
    }

    while (events.take())
    {
    }

    return 0;
}

#pragma once

#include "OxREnvironment.h"

#include <atomic>

namespace oxr
{
    /** One IPv4 UDP socket: open, bind, send and receive. Closed until opened. */
    class OxRUdpSocket : public OxRDatagramSender
    {
    public:
        OxRUdpSocket() = default;
        ~OxRUdpSocket() override { close(); }

        OxRUdpSocket (const OxRUdpSocket&) = delete;
        OxRUdpSocket& operator= (const OxRUdpSocket&) = delete;

        bool open();
        bool enableBroadcast();

        /** Asks the system for a receive queue of this many bytes (it may give less). */
        void requestReceiveBufferSize (int bytes);
        bool bind (const OxREndpoint& local);
        void close();

        bool isOpen() const noexcept { return descriptor.load() >= 0; }
        int getDescriptor() const noexcept { return descriptor.load(); }

        /** The port the socket is bound to, 0 when it is not. */
        uint16_t boundPort() const;

        /** With loopback only set, datagrams to addresses outside 127/8 are refused and counted. */
        void setLoopbackOnly (bool shouldBeLoopbackOnly) noexcept { loopbackOnly = shouldBeLoopbackOnly; }
        uint64_t getRefusedSendCount() const noexcept { return refusedSends.load(); }

        bool sendDatagram (const OxREndpoint& destination, const uint8_t* bytes, size_t size) override;

        /** Receives one datagram without waiting. Answers its full size, which may exceed the
            buffer's (the rest is lost), or -1 when there was none or the receive failed. */
        long receive (uint8_t* buffer, size_t bufferSize, OxREndpoint& source);

    private:
        std::atomic<int> descriptor { -1 };
        std::atomic<bool> loopbackOnly { false };
        std::atomic<uint64_t> refusedSends { 0 };
    };
}

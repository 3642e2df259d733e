#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/*
    What the server takes from its surroundings: where it binds and announces, the
    clock behind its time-outs, the machine's interface addresses and the socket its
    datagrams leave by. Each can be replaced, so that tests and the fuzz target run
    the real server code on loopback or with no network at all.
*/
namespace oxr
{
    /** An IPv4 address (host byte order) and a UDP port. */
    struct OxREndpoint
    {
        uint32_t address = 0;
        uint16_t port = 0;

        bool operator== (const OxREndpoint& other) const noexcept { return address == other.address && port == other.port; }
    };

    /** Strict dotted-decimal IPv4; nothing for anything else. */
    std::optional<uint32_t> parseIPv4 (std::string_view dotted);
    std::string formatIPv4 (uint32_t address);

    inline bool isLoopback (uint32_t address) noexcept { return (address >> 24) == 127; }

    //==============================================================================
    /** Whole seconds of a clock that never goes back. */
    class OxRClock
    {
    public:
        virtual ~OxRClock() = default;
        virtual uint64_t nowSeconds() const = 0;

        /** The system's monotonic clock. */
        static const OxRClock& monotonic();
    };

    /** Where server datagrams leave. */
    class OxRDatagramSender
    {
    public:
        virtual ~OxRDatagramSender() = default;

        /** False when the datagram could not be handed to the network. */
        virtual bool sendDatagram (const OxREndpoint& destination, const uint8_t* bytes, size_t size) = 0;
    };

    /** The dotted IPv4 addresses of the machine's interfaces; nothing when they cannot be listed. */
    using OxRInterfaceLister = std::function<std::optional<std::vector<std::string>>()>;

    std::optional<std::vector<std::string>> listSystemInterfaces();

    //==============================================================================
    struct OxRNetworkSettings
    {
        /** Off: the manager runs but opens no socket. */
        bool enabled = true;

        std::string bindAddress = "0.0.0.0";
        int bindPort = 9050;                    // 0: any free port

        std::string announceAddress = "255.255.255.255";
        int announcePort = 9050;                // 0: the port the server receives on

        /** Refuses, and counts, every datagram to an address outside 127/8. */
        bool loopbackOnly = false;

        /** Every local address, broadcast announcement. */
        static OxRNetworkSettings standard();

        /** 127.0.0.1:9050, announced to itself, nothing leaves the machine. */
        static OxRNetworkSettings loopback();

        static OxRNetworkSettings off();

        /** The program's switch: "on" (or empty), "loopback" or "off"; nothing for other words. */
        static std::optional<OxRNetworkSettings> fromSwitch (std::string_view value);
    };

    struct OxRServerEnvironment
    {
        OxRNetworkSettings network;

        /** Null: the monotonic clock. */
        const OxRClock* clock = nullptr;

        /** Empty: the system's list. */
        OxRInterfaceLister listInterfaces;

        /** Null: the server's own send socket. Must outlive the server. */
        OxRDatagramSender* sender = nullptr;

        const OxRClock& getClock() const { return clock != nullptr ? *clock : OxRClock::monotonic(); }

        std::optional<std::vector<std::string>> interfaces() const
        {
            return listInterfaces ? listInterfaces() : listSystemInterfaces();
        }
    };
}

/*
 * Converts IPv4 addresses between text and numbers, reads the steady clock, lists the machine's
 * IPv4 addresses and builds the network presets. Addresses are numbers in host byte order except
 * at the system calls, where they are swapped. Each preset starts from the defaults of the
 * settings struct and changes just what differs.
 */
#include "OxREnvironment.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>

namespace oxr
{
    std::optional<uint32_t> parseIPv4 (std::string_view dotted)
    {
        if (dotted.empty() || dotted.size() > 15)
            return std::nullopt;

        // inet_pton needs a terminating NUL, which a string_view does not promise.
        const std::string text (dotted);
        in_addr address {};

        if (inet_pton (AF_INET, text.c_str(), &address) != 1)
            return std::nullopt;

        return ntohl (address.s_addr);
    }

    std::string formatIPv4 (uint32_t address)
    {
        return std::to_string (address >> 24) + "." + std::to_string ((address >> 16) & 0xFF) + "."
             + std::to_string ((address >> 8) & 0xFF) + "." + std::to_string (address & 0xFF);
    }

    namespace
    {
        class MonotonicClock : public OxRClock
        {
        public:
            uint64_t nowSeconds() const override
            {
                // The clock counts from an arbitrary start, so only the difference between two
                // readings has a meaning. Fractions are dropped: 1.9 seconds read as 1.
                const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
                return (uint64_t) std::chrono::duration_cast<std::chrono::seconds> (sinceStart).count();
            }
        };
    }

    const OxRClock& OxRClock::monotonic()
    {
        // Built on the first call and kept until the program ends, so callers may hold on to the
        // reference.
        static const MonotonicClock clock;
        return clock;
    }

    std::optional<std::vector<std::string>> listSystemInterfaces()
    {
        ifaddrs* list = nullptr;

        if (getifaddrs (&list) != 0)
            return std::nullopt;

        std::vector<std::string> addresses;

        // An entry can come without an address, and other families have another layout, so both
        // are tested before the cast.
        for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
            if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET)
                addresses.push_back (formatIPv4 (ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr)));

        freeifaddrs (list);
        return addresses;
    }

    //==============================================================================
    OxRNetworkSettings OxRNetworkSettings::standard()
    {
        return {};
    }

    OxRNetworkSettings OxRNetworkSettings::loopback()
    {
        OxRNetworkSettings settings;
        settings.bindAddress = "127.0.0.1";
        settings.announceAddress = "127.0.0.1";
        settings.loopbackOnly = true;
        return settings;
    }

    OxRNetworkSettings OxRNetworkSettings::off()
    {
        OxRNetworkSettings settings;
        settings.enabled = false;
        return settings;
    }

    std::optional<OxRNetworkSettings> OxRNetworkSettings::fromSwitch (std::string_view value)
    {
        if (value.empty() || value == "on")
            return standard();

        if (value == "loopback")
            return loopback();

        if (value == "off")
            return off();

        return std::nullopt;
    }
}

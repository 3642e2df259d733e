/*
 * Speaks the remote protocol over one UDP socket. The usual order is to construct, set the server
 * port, register to obtain a client id, connect, and then send notes. Everything outgoing passes
 * through sendRaw, which checks the destination, and everything incoming passes through receive,
 * with receiveOfType filtering by type. The id and the two tag counters are plain members without
 * locking, so one thread should use a client at a time.
 */
#pragma once

#include "OxRemoteServerOSXLib/OxRWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport
{

/**
    A remote-control client on loopback, as the tests and benchmarks play one: it binds an
    address of 127/8 on a free port, says hello, connects and sends notes to a server on
    127.0.0.1, and reads what the server sends back. It refuses any address outside 127/8.
*/
class RemoteTestClient
{
public:
    // The accessors read a ten-byte header: the server tag at bytes 1 to 4, the last client tag at
    // 5 to 8 and the type at 9, with the text from byte 10 on. Anything shorter than the header
    // yields zeros and an empty text instead of reading past the end.
    struct Datagram
    {
        std::vector<uint8_t> bytes;

        uint8_t type() const { return bytes.size() >= 10 ? bytes[9] : 0; }
        uint32_t serverTag() const { return bytes.size() >= 10 ? oxr::getU32 (bytes.data() + 1) : 0; }
        uint32_t lastClientTag() const { return bytes.size() >= 10 ? oxr::getU32 (bytes.data() + 5) : 0; }
        std::string text() const { return bytes.size() > 10 ? std::string (bytes.begin() + 10, bytes.end()) : std::string(); }
    };

    explicit RemoteTestClient (const std::string& bindAddress, uint16_t serverPortToUse = 0)
        : address (bindAddress), serverPort (serverPortToUse)
    {
        in_addr parsed {};

        if (inet_pton (AF_INET, bindAddress.c_str(), &parsed) != 1 || (ntohl (parsed.s_addr) >> 24) != 127)
            throw std::invalid_argument ("test clients bind loopback addresses only");

        descriptor = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr = parsed;

        if (descriptor < 0 || ::bind (descriptor, reinterpret_cast<sockaddr*> (&local), sizeof (local)) != 0)
            throw std::runtime_error ("cannot bind " + bindAddress);

        // The bind left the port at zero, so the system chose one; it is read back here because
        // the hello text has to name it.
        socklen_t length = sizeof (local);
        ::getsockname (descriptor, reinterpret_cast<sockaddr*> (&local), &length);
        port = ntohs (local.sin_port);
    }

    ~RemoteTestClient() { ::close (descriptor); }

    // The destructor closes the descriptor, so a copy would close it a second time.
    RemoteTestClient (const RemoteTestClient&) = delete;
    RemoteTestClient& operator= (const RemoteTestClient&) = delete;

    void setServerPort (uint16_t newPort) { serverPort = newPort; }

    bool sendRaw (const std::vector<uint8_t>& bytes, const std::string& destination = "127.0.0.1", int destinationPort = 0)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        // Zero stands for the server port set earlier.
        to.sin_port = htons ((uint16_t) (destinationPort != 0 ? destinationPort : serverPort));

        if (inet_pton (AF_INET, destination.c_str(), &to.sin_addr) != 1 || (ntohl (to.sin_addr.s_addr) >> 24) != 127)
            throw std::invalid_argument ("test clients send to loopback addresses only");

        // True means that the system took the whole datagram, not that it arrived.
        return ::sendto (descriptor, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to))
               == (ssize_t) bytes.size();
    }

    // The clientTag parameter hides the member of that name: a call without it sends tag 0 and
    // does not advance the counter. The client id is 0 until registration has succeeded.
    bool send (uint8_t type, const std::vector<uint8_t>& data, uint32_t clientTag = 0, uint32_t acknowledged = 0)
    {
        return sendRaw (oxr::encodeClientPacket (clientId, clientTag, acknowledged, type, data.data(), data.size()));
    }

    /** A hello naming this client's own address and port, unless told otherwise. */
    bool sendHello (const std::string& namedAddress = {}, const std::string& deviceName = "Test Device")
    {
        const auto text = oxr::helloText (namedAddress.empty() ? address : namedAddress, port, "VO", "Rackmere Tests", "Loopback", deviceName);
        return sendRaw (oxr::encodeClientPacket (0, 0, 0, oxr::DatagramType::hello,
                                                 reinterpret_cast<const uint8_t*> (text.data()), text.size()));
    }

    /** Says hello and takes the id from the reply; false when none came. */
    bool registerWithServer (int timeoutMilliseconds = 5000)
    {
        if (! sendHello())
            return false;

        const auto reply = receiveOfType (oxr::DatagramType::helloReply, timeoutMilliseconds);

        if (! reply)
            return false;

        // The id lies between the first two colons. In "a:7:b" they are at 1 and 3, so substr (2,
        // 1) gives "7". Without any colon, first + 1 wraps to 0 and the second search fails too.
        const auto text = reply->text();
        const auto first = text.find (':');
        const auto second = text.find (':', first + 1);

        if (first == std::string::npos || second == std::string::npos)
            return false;

        clientId = (uint8_t) std::stoi (text.substr (first + 1, second - first - 1));
        return true;
    }

    bool connect (int timeoutMilliseconds = 5000)
    {
        // The tag is advanced before sending, so a fresh client connects with 1. A failed send
        // skips the wait for the reply.
        return send (oxr::DatagramType::connect, { 0 }, ++clientTag)
            && receiveOfType (oxr::DatagramType::connect, timeoutMilliseconds).has_value();
    }

    /** One note in one packed-messages datagram with the next datagram and item tags. */
    bool sendNote (bool noteOn, float note, float velocity)
    {
        std::vector<uint8_t> data;
        const auto payload = oxr::notePayload (note, velocity);
        // Items and datagrams are counted separately: after one connect, the first note is item 1
        // in datagram 2.
        oxr::appendClientItem (data, (uint8_t) (noteOn ? oxr::MessageType::noteOn : oxr::MessageType::noteOff),
                               ++itemTag, payload.data(), payload.size());
        return send (oxr::DatagramType::clientMessages, data, ++clientTag);
    }

    std::optional<Datagram> receive (int timeoutMilliseconds)
    {
        pollfd waitFor { descriptor, POLLIN, 0 };

        // Covers both a timeout and a poll error. A timeout of 0 only looks at what is already
        // there; a negative one waits without limit.
        if (::poll (&waitFor, 1, timeoutMilliseconds) <= 0)
            return std::nullopt;

        Datagram datagram;
        // Larger than any UDP payload over IPv4, so nothing is cut off; the buffer then shrinks to
        // the size received.
        datagram.bytes.resize (65536);
        const auto size = ::recv (descriptor, datagram.bytes.data(), datagram.bytes.size(), 0);

        if (size < 0)
            return std::nullopt;

        datagram.bytes.resize ((size_t) size);
        return datagram;
    }

    /** Skips datagrams of other types (keep-alives) until one of the type comes. */
    std::optional<Datagram> receiveOfType (uint8_t type, int timeoutMilliseconds)
    {
        // One deadline for the whole search, so a stream of other datagrams cannot prolong it.
        // With 5000 ms allowed and a keep-alive after 3000, the next wait is at most 2000. Skipped
        // datagrams are lost to later calls.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

            if (left < 0)
                return std::nullopt;

            auto datagram = receive ((int) left);

            if (datagram && datagram->type() == type)
                return datagram;
        }
    }

    /** Throws away whatever has arrived. */
    void drain()
    {
        // Ends at the first look that finds nothing waiting; a datagram arriving after that is
        // still delivered to the next receive.
        while (receive (0))
        {
        }
    }

    const std::string address;
    uint16_t port = 0;
    uint16_t serverPort = 0;
    uint8_t clientId = 0;
    uint32_t clientTag = 0, itemTag = 0;

private:
    int descriptor = -1;
};

} // namespace testsupport

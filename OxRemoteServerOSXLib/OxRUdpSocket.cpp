/*
 * Opens, configures, reads and writes one IPv4 datagram socket. The descriptor is an atomic that
 * holds -1 while closed, and on a closed socket the operations report failure or do nothing.
 * Opening comes first, then the options and the bind. Endpoints stay in host byte order and are
 * converted right at the system calls.
 */
#include "OxRUdpSocket.h"

#include "OxRCrossplatform.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace oxr
{
    namespace
    {
        sockaddr_in toSocketAddress (const OxREndpoint& endpoint)
        {
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl (endpoint.address);
            // Port 9050 is 0x235A; unswapped on a little-endian machine it would be taken as
            // 0x5A23, which is 23075.
            address.sin_port = htons (endpoint.port);
            return address;
        }
    }

    bool OxRUdpSocket::open()
    {
        // Gives back an earlier descriptor before it is overwritten. Options and binding belong to
        // the old socket and must be set again after reopening.
        close();
        const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        descriptor = fd;
        return fd >= 0;
    }

    bool OxRUdpSocket::enableBroadcast()
    {
        const int on = 1;
        return isOpen() && ::setsockopt (descriptor.load(), SOL_SOCKET, SO_BROADCAST, &on, sizeof (on)) == 0;
    }

    void OxRUdpSocket::requestReceiveBufferSize (int bytes)
    {
        if (isOpen())
            ::setsockopt (descriptor.load(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof (bytes));
    }

    bool OxRUdpSocket::bind (const OxREndpoint& local)
    {
        const auto address = toSocketAddress (local);
        return isOpen() && ::bind (descriptor.load(), reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
    }

    void OxRUdpSocket::close()
    {
        // Reading and clearing in one step means that just one of two concurrent calls closes the
        // number; a second close could hit a descriptor the system has since handed out again.
        const int fd = descriptor.exchange (-1);

        if (fd >= 0)
            ::close (fd);
    }

    uint16_t OxRUdpSocket::boundPort() const
    {
        // Asks the system rather than remembering the bind, because after a bind to port 0 only
        // the system knows the port it chose.
        sockaddr_in address {};
        socklen_t length = sizeof (address);

        if (! isOpen() || ::getsockname (descriptor.load(), reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return 0;

        return ntohs (address.sin_port);
    }

    bool OxRUdpSocket::sendDatagram (const OxREndpoint& destination, const uint8_t* bytes, size_t size)
    {
        // Tested ahead of the socket's state, so a refusal counts even while the socket is closed.
        if (loopbackOnly && ! isLoopback (destination.address))
        {
            ++refusedSends;
            oxrDiagnostic ("Remote control: a datagram to an address outside the loopback range was not sent");
            return false;
        }

        const auto address = toSocketAddress (destination);
        // True means that the system accepted the whole datagram, not that it arrived.
        return isOpen()
            && ::sendto (descriptor.load(), bytes, size, MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == (ssize_t) size;
    }

    long OxRUdpSocket::receive (uint8_t* buffer, size_t bufferSize, OxREndpoint& source)
    {
        sockaddr_in address {};
        socklen_t length = sizeof (address);

        // MSG_TRUNC answers the datagram's real size, so that oversized ones can be told apart.
        const auto received = ::recvfrom (descriptor.load(), buffer, bufferSize, MSG_DONTWAIT | MSG_TRUNC,
                                          reinterpret_cast<sockaddr*> (&address), &length);

        // An empty queue, a closed socket and a real error all end here, with the source left
        // untouched. An empty datagram is different: it answers 0 and sets the source.
        if (received < 0)
            return -1;

        source.address = ntohl (address.sin_addr.s_addr);
        source.port = ntohs (address.sin_port);
        return (long) received;
    }
}

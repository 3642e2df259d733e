/*
 * Runs the server end of a UDP protocol on two threads that share the client registry under its
 * lock. The receive thread polls its socket, decodes each datagram and either registers a client
 * on a hello or passes the datagram to the client object with that id. An accepted hello also
 * starts the send thread, if it is not yet running, which then ticks the client objects. Events
 * for the host are queued first and signalled through the callback afterwards. A stop silences the
 * callback, ends the send thread, notifies the clients, ends the receive thread and only then
 * closes the sockets.
 */
#include "OxRemoteServer.h"

#include <algorithm>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <system_error>

using namespace oxr;

namespace
{
    // The parts are views into the given text, so that text must outlive them. Empty parts are
    // kept: "10..5" gives "10", "" and "5", and an empty text gives one empty part.
    std::vector<std::string_view> splitAtDots (std::string_view text)
    {
        std::vector<std::string_view> parts;

        for (;;)
        {
            const auto dot = text.find ('.');
            parts.push_back (text.substr (0, dot));

            if (dot == std::string_view::npos)
                return parts;

            text.remove_prefix (dot + 1);
        }
    }
}

// Members are initialised in declaration order, not in the order of this list. The port is
// therefore read before the environment is moved, and the clock and the sender are looked up in
// the member rather than in the moved-from parameter.
OxRemoteServer::OxRemoteServer (std::string_view serverAddressText, OxRCallback callbackToUse, void* userDataToUse,
                                OxR_BaseClass* baseToUse, uint32_t serverIdToUse, OxRClientRegistry& registryToUse,
                                OxRServerEventQueue& eventsToUse, OxRServerEnvironment environmentToUse)
    : port (environmentToUse.network.bindPort),
      callback (callbackToUse),
      userData (userDataToUse),
      base (baseToUse),
      serverId (serverIdToUse),
      registry (registryToUse),
      events (eventsToUse),
      environment (std::move (environmentToUse)),
      clock (environment.getClock()),
      sender (environment.sender != nullptr ? *environment.sender : sendSocket)
{
    setAddressString (serverAddress, serverAddressText);
    sendSocket.setLoopbackOnly (environment.network.loopbackOnly);
    broadcastSocket.setLoopbackOnly (environment.network.loopbackOnly);
}

OxRemoteServer::~OxRemoteServer()
{
    // Does nothing for a server that is not running, which is why the sockets are closed
    // separately afterwards.
    stopServer();
    closeSockets();
}

//==============================================================================
void OxRemoteServer::startServer()
{
    if (receiving)
        return;

    const auto bindAddress = parseIPv4 (environment.network.bindAddress);
    // The 0 for an unreadable bind address is only a filler: the check below then reports the
    // failure without trying to bind.
    receiveAddress = { bindAddress.value_or (0), (uint16_t) port };

    if (! receiveSocket.open() || ! sendSocket.open() || ! broadcastSocket.open() || ! broadcastSocket.enableBroadcast())
        sendCallback (ServerEvent::startFailed, 0);

    if (! bindAddress || port < 0 || port > 65535 || ! receiveSocket.bind (receiveAddress))
        sendCallback (ServerEvent::startFailed, 0);

    // Room for a second of notes from every client while the receive thread waits for a
    // busy machine: what does not fit is lost.
    receiveSocket.requestReceiveBufferSize (1 << 20);

    wakeDescriptor = eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Must be set before the thread exists, because the receive loop ends as soon as it sees
    // false. The wake-up descriptor is created earlier for the same reason: the loop reads it
    // without a lock.
    receiving = true;

    try
    {
        std::lock_guard<std::mutex> hold (threadsMutex);
        receiveThread = std::thread (staticThreadStart, this);
    }
    catch (const std::system_error&)
    {
        sendCallback (ServerEvent::startFailed, 0);
    }

    sendServerBroadcastPacket();
}

void OxRemoteServer::stopServer()
{
    if (! receiving)
        return;

    // From here on sendCallback neither queues nor signals anything, so the host gets no events
    // from this object while its threads wind down.
    callback = nullptr;

    // The handles are moved out under the mutex but joined after it is released. The receive
    // thread may itself be waiting for this mutex in startSendLoopIfNeeded, so joining it with the
    // mutex held would deadlock.
    std::thread sendLoop, receiveLoop;

    {
        std::lock_guard<std::mutex> hold (threadsMutex);
        stopping = true;
        sendLoop = std::move (sendLoopThread);
        receiveLoop = std::move (receiveThread);
    }

    {
        // Changing the flag under the mutex of the condition variable keeps the send thread from
        // testing the old value and falling asleep just after the notification has gone out.
        std::lock_guard<std::mutex> hold (sendSleepMutex);
        sending = false;
    }

    sendSleep.notify_all();

    // Joined before the down packet goes out, so that no send tick can follow it.
    if (sendLoop.joinable())
        sendLoop.join();

    // Has to be false before the descriptor is written, since the woken loop looks at this flag
    // and not at the descriptor. The sockets stay open until the join because the loop still polls
    // them.
    receiving = false;
    sendServerDownPacket();

    // The receive loop waits on its socket and on this descriptor: a count wakes it at once.
    if (wakeDescriptor >= 0)
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeDescriptor, &one, sizeof (one));
    }

    if (receiveLoop.joinable())
        receiveLoop.join();

    closeSockets();
}

void OxRemoteServer::closeSockets()
{
    receiveSocket.close();
    sendSocket.close();
    broadcastSocket.close();

    // The reset to -1 allows a second call, as when the destructor follows a stop, without closing
    // a descriptor number that may by then belong to something else.
    if (wakeDescriptor >= 0)
    {
        ::close (wakeDescriptor);
        wakeDescriptor = -1;
    }
}

//==============================================================================
void OxRemoteServer::sendServerBroadcastPacket()
{
    const auto announceAddress = parseIPv4 (environment.network.announceAddress);
    // An announce port of 0 means the port this server receives on. If the receive socket is not
    // bound, that is 0 as well and nothing is sent.
    const int announcePort = environment.network.announcePort != 0 ? environment.network.announcePort : getReceivePort();

    if (! announceAddress || announcePort <= 0 || announcePort > 65535)
        return;

    uint8_t id[4];
    putU32 (id, serverId);
    const OxRServerPacket packet (0, 0, DatagramType::discovery, id, sizeof (id));

    broadcastSocket.enableBroadcast();
    broadcastSocket.sendDatagram ({ *announceAddress, (uint16_t) announcePort }, packet.bytes(), packet.size());
}

void OxRemoteServer::sendServerDownPacket()
{
    const uint8_t zero = 0;
    const OxRServerPacket packet (0, 0, DatagramType::serverDown, &zero, 1);

    OxRScopedLock hold (registry.lock);

    for (const auto& client : registry.clients)
        if (client->getClientId() != 0)
            sendToClient (*client, packet);
}

void OxRemoteServer::sendToClient (const OxRemoteClientClass& client, const OxRServerPacket& packet)
{
    // An address value of 0 means there is no destination, and the packet is silently dropped.
    if (client.getAddressValue() != 0)
        sender.sendDatagram ({ client.getAddressValue(), (uint16_t) client.getPort() }, packet.bytes(), packet.size());
}

void OxRemoteServer::sendHelloReply (const OxRemoteClientClass& client, uint32_t serverTag)
{
    const auto text = helloReplyText (serverAddress, client.getClientId());
    sendToClient (client, OxRServerPacket (serverTag, 0, DatagramType::helloReply,
                                           reinterpret_cast<const uint8_t*> (text.data()), text.size()));
}

//==============================================================================
std::string OxRemoteServer::matchServerAddress (std::string_view clientAddress, const std::vector<std::string>& interfaces)
{
    const auto client = splitAtDots (clientAddress);

    if (client.size() < 4)
        return {};

    const bool linkLocal = client[0] == "169";
    std::string match;

    for (const auto& candidate : interfaces)
    {
        const auto parts = splitAtDots (candidate);

        if (parts.size() < 3)
            continue;

        if (parts[0] == client[0] && parts[1] == client[1] && (linkLocal || parts[2] == client[2]))
            match = candidate.substr (0, addressLimit);
    }

    return match;
}

void OxRemoteServer::findServerIpForClient (std::string_view clientAddress)
{
    std::string match;

    // The interfaces are queried before the registry lock is taken, so a slow query does not hold
    // up the send thread. If the query fails or nothing matches, the empty text replaces the
    // earlier address.
    if (const auto interfaces = environment.interfaces())
        match = matchServerAddress (clientAddress, *interfaces);
    else
        oxrDiagnostic ("Can't get interfaces");

    OxRScopedLock hold (registry.lock);
    setAddressString (serverAddress, match);
}

std::string OxRemoteServer::getServerIp() const
{
    OxRScopedLock hold (registry.lock);
    return serverAddress;
}

bool OxRemoteServer::isClientConnected() const
{
    OxRScopedLock hold (registry.lock);
    // True from the first registered hello on, even if that client has not sent a connect yet.
    return ! registry.clients.empty();
}

uint64_t OxRemoteServer::getRefusedSendCount() const
{
    // Counts the server's own two sockets only; datagrams that go through a sender supplied by the
    // environment are not included.
    return sendSocket.getRefusedSendCount() + broadcastSocket.getRefusedSendCount();
}

//==============================================================================
void OxRemoteServer::addToMessageBuffer (uint32_t type, uint32_t value)
{
    events.post (type, value);
}

void OxRemoteServer::sendCallback (uint32_t type, uint32_t value)
{
    // Loaded once, because a stop on another thread may clear the callback between the test and
    // the call. The event is queued before the wake-up so that the host finds it when it reads.
    const auto wake = callback.load();

    if (wake == nullptr)
        return;

    addToMessageBuffer (type, value);
    wake (userData.load());
}

//==============================================================================
void OxRemoteServer::startupUdpThread()
{
    std::vector<uint8_t> buffer (maxDatagramSize + 1);
    using Clock = std::chrono::steady_clock;
    constexpr auto pace = std::chrono::milliseconds (1);
    auto nextDatagramDue = Clock::now();

    while (receiving)
    {
        // poll skips entries with a negative descriptor, so a missing wake-up descriptor needs no
        // separate case here.
        pollfd waitFor[2] = { { receiveSocket.getDescriptor(), POLLIN, 0 }, { wakeDescriptor, POLLIN, 0 } };
        // Without a wake-up descriptor the loop looks at the flag now and then instead.
        const int ready = ::poll (waitFor, 2, wakeDescriptor >= 0 ? -1 : 50);

        if (! receiving)
            break;

        if (ready < 0)
        {
            if (errno != EINTR)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            continue;
        }

        // Tests for any bit, not just POLLIN: a pending socket error also makes poll return, and
        // the receive call is what picks it up.
        if (waitFor[0].revents != 0)
        {
            OxREndpoint source;
            const long size = receiveSocket.receive (buffer.data(), buffer.size(), source);

            if (size > 0)
                handleDatagram (buffer.data(), (size_t) size, source);
        }

        // Paces the server at about a thousand datagrams a second. The pace is kept by
        // deadlines: a sleep that overran on a busy machine is made up by the next
        // datagrams (within a bound), so the server falls behind its clients only when
        // they really send faster than that.
        const auto now = Clock::now();
        // After a long idle time the deadline is set to 50 ms ago and moves on by 1 ms per pass,
        // so about 50 datagrams get through without a pause before the pacing takes hold again.
        nextDatagramDue = std::max (nextDatagramDue + pace, now - 50 * pace);
        std::this_thread::sleep_until (nextDatagramDue);
    }
}

void OxRemoteServer::handleDatagram (const uint8_t* bytes, size_t size, const OxREndpoint& source)
{
    const auto packet = decodeClientPacket (bytes, size);

    if (! packet)
        return;

    if (packet->isDiscovery())
    {
        // The server's own announcement arrives here too; only another server's id counts.
        if (packet->dataSize >= 4 && getU32 (packet->data) != serverId)
            sendCallback (ServerEvent::otherServer, 0);

        return;
    }

    if (! packet->isFromClient())
        return;

    // A hello is the only client datagram accepted with id 0, as the sender has no id before the
    // reply.
    if (packet->type == DatagramType::hello)
        handleHello (*packet, source);
    else if (packet->clientId() != 0)
        handleClientDatagram (*packet, source);
}

void OxRemoteServer::handleHello (const OxRClientPacket& packet, const OxREndpoint& source)
{
    const auto hello = parseHello (packet.data, packet.dataSize);

    // Replies go where the hello came from: a hello that names any other address, or no
    // usable port, could aim them at a third party.
    const auto namedAddress = parseIPv4 (hello.address);

    if (! namedAddress || *namedAddress != source.address || hello.port < 1 || hello.port > 65535)
        return;

    const auto clientAddress = formatIPv4 (source.address);
    const auto clientPort = (unsigned) hello.port;
    // Comes before the reply, which carries the server address, and outside the lock below, which
    // this call takes itself.
    findServerIpForClient (clientAddress);

    {
        OxRScopedLock hold (registry.lock);
        bool known = false;

        for (const auto& client : registry.clients)
        {
            // Clients are recognised by address alone, so one that comes back on another port
            // keeps its id and only has its port updated.
            if (client->getAddressValue() != source.address)
                continue;

            known = true;
            client->cleanSendBuffer();
            client->cleanReceiveBuffer();
            client->resetCurrentServerTag();
            // The client may count its tags from the start again. If 500 were kept here, its tags
            // 1 to 500 would be taken for repeats and their data dropped.
            client->setLastReceivedClientTag (0);
            client->setLastClientPacketTime (clock.nowSeconds());
            client->setPort (clientPort);
            sendHelloReply (*client, 1);

            // The test for equality raises the event when the count reaches 8 and not again for
            // every hello after that. A connect resets the count.
            if (client->addHello() == helloRepeatsBeforeEvent)
                sendCallback (ServerEvent::repeatedHellos, 0);
        }

        if (! known)
        {
            // Ids only count upwards and are not handed out again until the manager's next start
            // sets the counter back to 0.
            if (registry.clientIdCounter >= maxClientId)
            {
                registry.clientIdCounter = maxClientId;
                sendCallback (ServerEvent::clientRefused, 0);
            }
            else
            {
                const auto id = ++registry.clientIdCounter;
                auto client = std::make_unique<OxRemoteClientClass> (&sender, clientAddress, clientPort, nullptr,
                                                                     callback.load(), &events, userData.load(), base, clock);
                client->setClientId (id);
                client->setClientDeviceName (hello.deviceName);
                client->setClientAppName (hello.applicationName);
                client->setClientDeviceModel (hello.deviceModel);
                client->setClientRemoteType (hello.remoteType);
                registry.clients.push_back (std::move (client));
                sendHelloReply (*registry.clients.back(), 2);
            }
        }
    }

    // Called after the registry lock is released, so the registry lock and the thread mutex are
    // not held together here.
    startSendLoopIfNeeded();
}

void OxRemoteServer::handleClientDatagram (const OxRClientPacket& packet, const OxREndpoint& source)
{
    OxRScopedLock hold (registry.lock);

    // This id later indexes refreshSeen, which has 16 entries, so maxClientId must stay below 16.
    const auto id = packet.clientId();
    auto* client = registry.find (id);

    // An id is only good from the address that registered it.
    if (client == nullptr || client->getAddressValue() != source.address)
        return;

    const auto now = clock.nowSeconds();
    client->setLastClientPacketTime (now);

    const uint32_t clientTag = packet.clientTag;
    const uint32_t acknowledged = packet.lastReceivedServerTag;

    if (packet.type == DatagramType::connect)
    {
        sendToClient (*client, OxRServerPacket (0, clientTag, DatagramType::connect,
                                                reinterpret_cast<const uint8_t*> (serverAddress), std::strlen (serverAddress)));
        client->resetHelloCount();
        client->cleanReceiveBuffer();
        client->setConnected (true);

        // Indexed by position in the registry, not by id. Each position raises the connected event
        // once in the life of this server; later connects are answered but not reported.
        for (size_t position = 0; position < registry.clients.size() && position < announced.size(); ++position)
        {
            if (registry.clients[position].get() == client && ! announced[position])
            {
                announced[position] = true;
                sendCallback (ServerEvent::clientConnected, id);
            }
        }
    }
    else if (packet.type == DatagramType::refresh)
    {
        // The first refresh from each id is dropped.
        if (refreshSeen[id] != 0)
            client->sendCallback ((uint8_t) MessageType::refresh, id);
        else
            refreshSeen[id] = 1;
    }

    // Worked out once, before the stored tag changes, because both blocks below depend on it. With
    // 7 stored, 8 and 10 are new while 7 is a repeat. Tag 0 is never new, so its data is not
    // buffered.
    const bool isNew = clientTag > client->getLastReceivedClientTag();

    if (packet.type != DatagramType::acknowledgement && isNew)
    {
        if (packet.type == DatagramType::midiRecords)
        {
            // The offset moves only past complete records, so it cannot exceed the data size and
            // the unsigned subtraction cannot wrap. Bytes left over after the last complete record
            // are ignored.
            for (size_t offset = 0; packet.dataSize - offset >= midiRecordSize; offset += midiRecordSize)
            {
                auto record = packet;
                record.data = packet.data + offset;
                record.dataSize = midiRecordSize;
                client->addToReceiveBuffer (record);
            }
        }
        else
        {
            client->addToReceiveBuffer (packet);
        }
    }

    if (clientTag != 0 && isNew)
    {
        client->setLastReceivedClientTag (clientTag);
        client->setLastClientPacketTime (now);
    }

    // Acknowledgements count strictly in sequence: with 4 stored, 5 is accepted while 4 and 6 are
    // ignored. The 64-bit sum keeps the highest tag from wrapping to 0.
    if (acknowledged != 0 && (uint64_t) acknowledged == (uint64_t) client->getLastReceivedServerTag() + 1)
        client->setLastReceivedServerTag (acknowledged);
}

//==============================================================================
void OxRemoteServer::startSendLoopIfNeeded()
{
    std::lock_guard<std::mutex> hold (threadsMutex);

    // Only a running server that is not stopping starts its send loop.
    if (! receiving || stopping || sending)
        return;

    // Set before the thread starts, as its loop ends on false. It also keeps later hellos from
    // assigning over a joinable thread, which would terminate the program. After a failed start it
    // is cleared, so the next hello tries again.
    sending = true;

    try
    {
        sendLoopThread = std::thread (staticSendThreadStart, this);
    }
    catch (const std::system_error&)
    {
        sending = false;
    }
}

void OxRemoteServer::sendThread()
{
    std::unique_lock<std::mutex> sleep (sendSleepMutex);

    while (sending)
    {
        // The mutex is released during the tick so that a stop can clear the flag meanwhile. The
        // interval runs from the end of one tick to the start of the next, and a stop cuts it
        // short.
        sleep.unlock();
        sendServerDataAndResponsePacket();
        sleep.lock();

        sendSleep.wait_for (sleep, std::chrono::milliseconds (sendIntervalMilliseconds), [this] { return ! sending; });
    }
}

void OxRemoteServer::sendServerDataAndResponsePacket()
{
    // Held for the whole tick, so the receive thread cannot add a client while the list is being
    // walked.
    OxRScopedLock hold (registry.lock);

    for (const auto& client : registry.clients)
        client->sendServerDataAndResponsePacket();
}

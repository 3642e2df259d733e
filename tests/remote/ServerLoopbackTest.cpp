/*
 * Runs a real server manager on loopback sockets and checks what clients at other 127.0.0.x
 * addresses receive from it. Each test starts a server through the fixture, exchanges datagrams
 * with it, reads its event queue where needed and ends with stop(). The server works alongside the
 * test, so a test waits for a reply or an event before it checks state that depends on an earlier
 * datagram. Checks that nothing arrives use short timeouts, while expected datagrams get up to
 * five seconds.
 */
#include "OxRemoteServerOSXLib/OxRemoteServerManager.h"
#include "tests/support/RemoteTestClient.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

using namespace oxr;
using testsupport::RemoteTestClient;
using testsupport::waitUntil;

namespace
{
    /** A manager on a free port of 127.0.0.1 that announces itself to the given port
        (0: to itself) and lets nothing leave the loopback range. */
    class LoopbackServer
    {
    public:
        // The manager gets a pointer to this object for its wake callback, so the fixture must not
        // move while the manager runs.
        explicit LoopbackServer (int announcePort = 0, int bindPort = 0)
            : manager (&wake, this, nullptr, environment (announcePort, bindPort))
        {
            manager.start();
        }

        ~LoopbackServer()
        {
            // Tests normally have called stop() already, so this is a second stop; it matters when
            // a failed ASSERT leaves a test early. In that case refusedSends still has its initial
            // 0.
            manager.stop();
            EXPECT_EQ (refusedSends, 0u);
        }

        static OxRServerEnvironment environment (int announcePort, int bindPort)
        {
            OxRServerEnvironment env;
            env.network = OxRNetworkSettings::loopback();
            env.network.bindPort = bindPort;
            env.network.announcePort = announcePort;
            return env;
        }

        static void wake (void* server) { ++static_cast<LoopbackServer*> (server)->wakes; }

        // Needs a running server, as the result of getServer() is not tested for null here.
        uint16_t port() { return manager.getServer()->getReceivePort(); }

        std::vector<OxRServerMessage> takeEvents()
        {
            std::vector<OxRServerMessage> taken;

            while (auto event = manager.getEvents().take())
                taken.push_back (*event);

            return taken;
        }

        void stop()
        {
            // The count lives in the server object, so it is fetched before the manager is stopped
            // and checked later by the destructor.
            if (auto* server = manager.getServer())
                refusedSends = server->getRefusedSendCount();

            manager.stop();
        }

        std::atomic<int> wakes { 0 };
        uint64_t refusedSends = 0;
        // Declared last, so the wake counter exists before the manager can call wake() and is
        // destroyed only after the manager.
        OxRemoteServerManager manager;
    };

    TEST (RemoteServerLoopback, AnnouncesItselfOnceWhenItStarts)
    {
        RemoteTestClient listener ("127.0.0.1");
        LoopbackServer server (listener.port);

        const auto discovery = listener.receive (5000);
        ASSERT_TRUE (discovery);
        // Ten header bytes and the four-byte server id, which is read back from offset 10 below.
        ASSERT_EQ (discovery->bytes.size(), 14u);
        EXPECT_EQ (discovery->type(), DatagramType::discovery);
        EXPECT_EQ (discovery->serverTag(), 0u);
        EXPECT_EQ (getU32 (discovery->bytes.data() + 10), server.manager.getServerId());
        EXPECT_FALSE (listener.receive (50));
        server.stop();
    }

    TEST (RemoteServerLoopback, HelloIsAnsweredAndFollowedByKeepAlives)
    {
        LoopbackServer server;
        RemoteTestClient client ("127.0.0.2", server.port());
        // Timed from before the hello: the first keep-alive may already wait in the socket
        // when a loaded machine lets the test read the reply late, but none is sent before
        // the hello arrives.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE (client.sendHello());

        const auto reply = client.receive (5000);
        ASSERT_TRUE (reply);
        EXPECT_EQ (reply->type(), DatagramType::helloReply);
        EXPECT_EQ (reply->serverTag(), 2u);
        // The text is the server's address, the id given to the client and a fixed last part,
        // separated by colons.
        EXPECT_EQ (reply->text(), "127.0.0.1:1:1.7.79");

        int keepAlives = 0;

        while (keepAlives < 10)
        {
            const auto datagram = client.receive (5000);
            ASSERT_TRUE (datagram);
            // The first byte is followed by two zero tags of four bytes each, type 6 and four zero
            // data bytes, 14 in all.
            EXPECT_EQ (datagram->bytes, (std::vector<uint8_t> { 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0 }));
            ++keepAlives;
        }

        // Ten ticks of 18 ms: never faster, and late only as far as a loaded machine makes them.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // Ten keep-alives have nine gaps between them, nominally 9 * 18 = 162 ms. The bound of 9 *
        // 17 = 153 ms leaves one millisecond of slack per gap.
        EXPECT_GE (elapsed, std::chrono::milliseconds (9 * 17));
        EXPECT_LT (elapsed, std::chrono::milliseconds (3000));
        server.stop();
    }

    TEST (RemoteServerLoopback, ConnectIsAnsweredWithTheServerAddressAndAnnouncedOnce)
    {
        LoopbackServer server;
        RemoteTestClient client ("127.0.0.2", server.port());
        ASSERT_TRUE (client.registerWithServer());
        EXPECT_EQ (client.clientId, 1);

        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE (client.send (DatagramType::connect, { 0 }, ++client.clientTag));
            // Keep-alives have been running since the hello, so the reply need not be the next
            // datagram and is picked by type.
            const auto reply = client.receiveOfType (DatagramType::connect, 5000);
            ASSERT_TRUE (reply);
            EXPECT_EQ (reply->text(), "127.0.0.1");
            EXPECT_EQ (reply->lastClientTag(), client.clientTag);
        }

        const auto events = server.takeEvents();
        // Two connects were answered, yet only the first left an event; its value is the client
        // id.
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].type, 9u);
        EXPECT_EQ (events[0].value, 1u);
        server.stop();
    }

    TEST (RemoteServerLoopback, DiscoveryOfItselfIsIgnoredAndOfAnotherServerReported)
    {
        LoopbackServer server;   // announces to its own port
        RemoteTestClient other ("127.0.0.3", server.port());
        RemoteTestClient probe ("127.0.0.4", server.port());

        // Its own announcement came in before anything else; a hello behind it shows it was handled.
        ASSERT_TRUE (probe.registerWithServer());
        EXPECT_TRUE (server.takeEvents().empty());

        uint8_t id[4];
        // This yields an id between 1 and 65535 that differs from the server's own: 7 becomes 8,
        // while 65535 wraps to 1.
        putU32 (id, server.manager.getServerId() % 65535 + 1);
        const OxRServerPacket announcement (0, 0, DatagramType::discovery, id, sizeof (id));
        ASSERT_TRUE (other.sendRaw ({ announcement.bytes(), announcement.bytes() + announcement.size() }));

        ASSERT_TRUE (waitUntil ([&] { return server.manager.getEvents().size() > 0; }));
        const auto events = server.takeEvents();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].type, 14u);
        EXPECT_EQ (events[0].length, 0u);
        server.stop();
    }

    TEST (RemoteServerLoopback, APortInUseIsReportedAndTheServerStillStops)
    {
        // The holder occupies the port first, and the server is then told to bind that same port.
        RemoteTestClient holder ("127.0.0.1");
        LoopbackServer server (holder.port, holder.port);

        const auto events = server.takeEvents();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].type, 15u);
        // The failure must also wake the owner, or nobody would know that an event is waiting.
        EXPECT_GE (server.wakes, 1);
        server.stop();
    }

    TEST (RemoteServerLoopback, AFifteenthAddressIsRefusedWithoutReply)
    {
        LoopbackServer server;
        std::vector<std::unique_ptr<RemoteTestClient>> clients;

        for (int i = 0; i < 15; ++i)
            clients.push_back (std::make_unique<RemoteTestClient> ("127.0.0." + std::to_string (2 + i), server.port()));

        for (int i = 0; i < 14; ++i)
        {
            ASSERT_TRUE (clients[(size_t) i]->registerWithServer());
            EXPECT_EQ (clients[(size_t) i]->clientId, i + 1);
        }

        ASSERT_TRUE (clients[14]->sendHello());
        // Waiting for the event proves that the hello was handled, so the silence checked below is
        // a refusal and not just a delay.
        ASSERT_TRUE (waitUntil ([&] { return server.manager.getEvents().size() > 0; }));
        const auto events = server.takeEvents();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].type, 3u);
        EXPECT_EQ (events[0].length, 0u);
        EXPECT_FALSE (clients[14]->receive (100));
        server.stop();
    }

    TEST (RemoteServerLoopback, StopTellsEveryClientAndReturnsPromptly)
    {
        LoopbackServer server;
        std::vector<std::unique_ptr<RemoteTestClient>> clients;

        for (int i = 0; i < 3; ++i)
        {
            clients.push_back (std::make_unique<RemoteTestClient> ("127.0.0." + std::to_string (2 + i), server.port()));
            ASSERT_TRUE (clients.back()->registerWithServer());
        }

        const auto start = std::chrono::steady_clock::now();
        server.stop();
        // The limit covers the whole stop, including telling three clients.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (200));

        for (auto& client : clients)
        {
            // Keep-alives sent before the stop may still be queued in the socket ahead of this
            // datagram.
            const auto down = client->receiveOfType (DatagramType::serverDown, 5000);
            ASSERT_TRUE (down);
            // Eleven bytes: the first byte, eight zero tag bytes, type 0x16 and one zero data
            // byte.
            EXPECT_EQ (down->bytes, (std::vector<uint8_t> { 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 0x16, 0 }));
            EXPECT_FALSE (client->receive (50));   // nothing after it
        }
    }

    TEST (RemoteServerLoopback, AHelloNamingAnotherAddressGetsNoAnswerAnywhere)
    {
        LoopbackServer server;
        RemoteTestClient attacker ("127.0.0.2", server.port());
        RemoteTestClient victim ("127.0.0.3", server.port());

        // The text names the second client's address and its real port, so a reply sent there
        // would be seen. The datagram itself comes from 127.0.0.2.
        const auto text = helloText ("127.0.0.3", victim.port, "VO", "A", "M", "D");
        ASSERT_TRUE (attacker.sendRaw (encodeClientPacket (0, 0, 0, DatagramType::hello,
                                                           reinterpret_cast<const uint8_t*> (text.data()), text.size())));

        // A proper hello behind it is answered, so the first one has been handled by then.
        RemoteTestClient honest ("127.0.0.4", server.port());
        ASSERT_TRUE (honest.registerWithServer());
        // Id 1 is still free, which shows that the dropped hello did not use one up.
        EXPECT_EQ (honest.clientId, 1);

        EXPECT_FALSE (victim.receive (100));
        // The wait above has already given a stray reply time to arrive, so this only looks at
        // what is there.
        EXPECT_FALSE (attacker.receive (0));
        server.stop();
    }
}

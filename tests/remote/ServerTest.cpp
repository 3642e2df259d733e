/*
 * Checks the server's datagram handling step by step, with each test feeding datagrams to a
 * harness and reading the results directly. The tests follow a client from its hello, which
 * assigns an id and an address, through connect, to data and acknowledgements that move its tags.
 * They also cover what must leave no trace, such as a wrong source address, a malformed hello or
 * an unknown id. The order of calls matters within a test, because ids, tags and repeat counts
 * build up, and pending replies and events are taken first where a later check must not see them.
 * The last test sends many random datagrams and checks that queues stay within their limits.
 */
#include "RemoteTestKit.h"

#include <random>

using namespace oxr;
using namespace remotetest;

namespace
{
    std::vector<uint32_t> typesOf (const std::vector<OxRServerMessage>& events)
    {
        std::vector<uint32_t> types;

        for (const auto& event : events)
            types.push_back (event.type);

        return types;
    }

    std::string addressOf (int n) { return "127.0.0." + std::to_string (n); }

    TEST (RemoteServer, HelloRegistersAClientAndIsAnsweredAtItsOwnAddress)
    {
        ServerHarness h;
        // The device name is the last field and keeps its own colon, so the extra one here must
        // not split it.
        h.hello ("127.0.0.2", 5000, "VO:App:Model:Dev:ice");

        const auto sent = h.transport.take();
        ASSERT_EQ (sent.size(), 1u);
        // The reply goes to port 5000 from the text, not to port 6000 that the datagram came from.
        EXPECT_EQ (sent[0].to, endpoint ("127.0.0.2", 5000));
        EXPECT_EQ (sent[0].type(), DatagramType::helloReply);
        // The first hello of a client is answered with server tag 2; a repeated one gets tag 1, as
        // a later test shows.
        EXPECT_EQ (sent[0].serverTag(), 2u);
        EXPECT_EQ (sent[0].text(), "127.0.0.1:1:1.7.79");

        auto* client = h.client (1);
        ASSERT_NE (client, nullptr);
        EXPECT_EQ (client->getIpAdress(), "127.0.0.2");

        // Names are told only once the client has connected.
        EXPECT_EQ (client->getClientDeviceName(), "");
        // The type stays 0 until the connect and then becomes 1 for a client that said VO.
        EXPECT_EQ (client->getClientRemoteType(), 0);
        h.send ("127.0.0.2", 1, 1, 0, DatagramType::connect);
        EXPECT_EQ (client->getClientDeviceName(), "Dev:ice");
        EXPECT_EQ (client->getClientAppName(), "App");
        EXPECT_EQ (client->getClientRemoteType(), 1);
    }

    TEST (RemoteServer, HellosThatCouldAimRepliesElsewhereAreDropped)
    {
        const std::string texts[] = {
            "127.0.0.3:5000:VO:A:M:D",      // another address than the sender's
            "10.0.0.9:5000:VO:A:M:D",       // one outside the machine
            "127.0.0.2:0:VO:A:M:D",
            "127.0.0.2:-5:VO:A:M:D",
            "127.0.0.2:65536:VO:A:M:D",
            "127.0.0.2:x:VO",
            "127.0.0.02:5000:VO",
            "localhost:5000:VO",
            "",
        };

        for (const auto& text : texts)
        {
            SCOPED_TRACE (text);
            // A new harness for each text keeps one that was wrongly accepted from affecting the
            // next.
            ServerHarness h;
            h.hello ("127.0.0.2", text);
            EXPECT_TRUE (h.transport.take().empty());
            EXPECT_EQ (h.client (1), nullptr);
            EXPECT_TRUE (h.takeEvents().empty());
        }
    }

    TEST (RemoteServer, FourteenAddressesGetIdsAndTheRestAreRefused)
    {
        ServerHarness h;

        for (int i = 0; i < 14; ++i)
            h.hello (addressOf (2 + i));

        const auto replies = h.transport.take();
        ASSERT_EQ (replies.size(), 14u);

        for (size_t i = 0; i < replies.size(); ++i)
            EXPECT_EQ (replies[i].text(), "127.0.0.1:" + std::to_string (i + 1) + ":1.7.79");

        EXPECT_TRUE (h.takeEvents().empty());

        // Each refused hello leaves an event of type 3 and no reply, and the id counter stays at
        // 14.
        h.hello (addressOf (16));
        h.hello (addressOf (17));
        EXPECT_TRUE (h.transport.take().empty());
        EXPECT_EQ (typesOf (h.takeEvents()), (std::vector<uint32_t> { 3, 3 }));
        EXPECT_EQ (h.registry.clientIdCounter, 14);

        // A known address still gets its own id.
        h.hello (addressOf (5));
        const auto again = h.transport.take();
        ASSERT_EQ (again.size(), 1u);
        EXPECT_EQ (again[0].text(), "127.0.0.1:4:1.7.79");
    }

    TEST (RemoteServer, RepeatedHelloResetsTheClientAndTheEighthRepeatIsReported)
    {
        ServerHarness h;
        h.hello ("127.0.0.2", 5000, "VO:App:Model:First");
        auto* client = h.client (1);
        // Gives the client a tag of 5, an item tag and a queued message, so that the reset below
        // has something to clear.
        h.send ("127.0.0.2", 1, 5, 0, DatagramType::clientMessages, clientItems ({ { 3, { 1 } } }));
        ASSERT_EQ (client->getLastReceivedClientTag(), 5u);
        h.transport.take();

        h.hello ("127.0.0.2", 5001, "SV:Other:Other:Second");
        const auto reply = h.transport.take();
        ASSERT_EQ (reply.size(), 1u);
        // Replies move to the port named in the newest hello.
        EXPECT_EQ (reply[0].to, endpoint ("127.0.0.2", 5001));
        EXPECT_EQ (reply[0].serverTag(), 1u);
        EXPECT_EQ (reply[0].text(), "127.0.0.1:1:1.7.79");
        EXPECT_EQ (client->getLastReceivedClientTag(), 0u);
        EXPECT_EQ (client->getHighestItemTag(), 0u);
        // The reset sets the last received server tag to 1, the tag of the reply just sent, while
        // both client-side tags go back to 0.
        EXPECT_EQ (client->getLastReceivedServerTag(), 1u);
        EXPECT_EQ (client->getReceiveQueueSize(), 0u);

        h.send ("127.0.0.2", 1, 1, 0, DatagramType::connect);
        // Names and type still come from the first hello: the second one said SV and Second, but
        // neither was taken over.
        EXPECT_EQ (client->getClientDeviceName(), "First");
        EXPECT_EQ (client->getClientRemoteType(), 1);
        // Removes the event left by the connect, so that the loop starts with an empty queue. The
        // connect has also cleared the repeat counted for the hello above.
        h.takeEvents();

        for (int round = 0; round < 2; ++round)
        {
            // Seven repeats stay silent and the eighth is reported as type 20. The ninth adds
            // nothing, so one event is expected from the two hellos that follow this loop.
            for (int i = 0; i < 7; ++i)
                h.hello ("127.0.0.2");

            EXPECT_TRUE (h.takeEvents().empty());
            h.hello ("127.0.0.2");
            h.hello ("127.0.0.2");
            EXPECT_EQ (typesOf (h.takeEvents()), std::vector<uint32_t> { 20 });

            h.send ("127.0.0.2", 1, 1, 0, DatagramType::connect);   // counts from 0 again
            // The connect may leave an event of its own, which must not show up in the next
            // round's empty check.
            h.takeEvents();
        }
    }

    TEST (RemoteServer, ConnectIsAnsweredEveryTimeButAnnouncedOnce)
    {
        ServerHarness h;
        h.hello ("127.0.0.2");
        // A second client makes the expected id 2, so an event that always carried 1 would be
        // noticed.
        h.hello ("127.0.0.3");
        auto* client = h.client (2);
        // Queues a message before the connect; the last check expects the connect to have emptied
        // the queue.
        h.send ("127.0.0.3", 2, 4, 0, DatagramType::clientMessages, clientItems ({ { 1, { 1 } } }));
        ASSERT_EQ (client->getReceiveQueueSize(), 1u);
        h.transport.take();

        // Both tags are above the 4 already used, and each reply must echo the tag of its own
        // connect.
        for (uint32_t tag : { 5u, 6u })
        {
            h.send ("127.0.0.3", 2, tag, 0, DatagramType::connect);
            const auto sent = h.transport.take();
            ASSERT_EQ (sent.size(), 1u);
            EXPECT_EQ (sent[0].to, endpoint ("127.0.0.3"));
            EXPECT_EQ (sent[0].type(), DatagramType::connect);
            EXPECT_EQ (sent[0].serverTag(), 0u);
            EXPECT_EQ (sent[0].lastClientTag(), tag);
            EXPECT_EQ (sent[0].text(), "127.0.0.1");
        }

        const auto events = h.takeEvents();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].type, 9u);
        EXPECT_EQ (events[0].value, 2u);
        EXPECT_EQ (events[0].length, 4u);
        // Two hellos, one data datagram and two connects woke the owner once, for the single
        // event.
        EXPECT_EQ (h.wakes, 1);
        EXPECT_TRUE (client->isConnected());
        EXPECT_EQ (client->getReceiveQueueSize(), 0u);
    }

    TEST (RemoteServer, FirstRefreshFromAnIdIsDropped)
    {
        ServerHarness h;
        h.hello ("127.0.0.2");
        auto* client = h.client (1);

        h.send ("127.0.0.2", 1, 0, 0, DatagramType::refresh);
        EXPECT_EQ (client->getReceiveQueueSize(), 0u);

        // The same datagram again, unchanged: only the second one puts a message in the queue.
        h.send ("127.0.0.2", 1, 0, 0, DatagramType::refresh);
        const auto messages = readAll (*client);
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].first, 23u);
        EXPECT_EQ (messages[0].second, (std::vector<uint8_t> { 0, 0, 0, 1 }));
    }

    TEST (RemoteServer, DataCountsOnlyForNewClientTagsAndAcknowledgementsOnlyInOrder)
    {
        ServerHarness h;
        h.hello ("127.0.0.2");
        auto* client = h.client (1);

        h.send ("127.0.0.2", 1, 10, 0, DatagramType::clientMessages, clientItems ({ { 1, { 1 } } }));
        // Client tag 10 has been seen, so item 2 is dropped even though its own tag is new.
        h.send ("127.0.0.2", 1, 10, 1, DatagramType::clientMessages, clientItems ({ { 2, { 2 } } }));
        EXPECT_EQ (readAll (*client).size(), 1u);
        EXPECT_EQ (client->getLastReceivedServerTag(), 1u);   // the stale datagram's acknowledgement counts

        // The last acknowledged tag is 1, so only 2 would be next. The 3 is ignored, but client
        // tag 11 is still taken.
        h.send ("127.0.0.2", 1, 11, 3, DatagramType::acknowledgement);   // skips tag 2
        EXPECT_EQ (client->getLastReceivedServerTag(), 1u);
        EXPECT_EQ (client->getLastReceivedClientTag(), 11u);

        // Eleven bytes of type 2 are enough to move the tags; ten are nothing.
        h.deliver ("127.0.0.2", encodeClientPacket (1, 12, 2, DatagramType::acknowledgement, nullptr, 0));
        EXPECT_EQ (client->getLastReceivedServerTag(), 1u);
        // The same tags as above, now with the one data byte that send() adds, bring the datagram
        // to eleven bytes.
        h.send ("127.0.0.2", 1, 12, 2, DatagramType::acknowledgement);
        EXPECT_EQ (client->getLastReceivedServerTag(), 2u);
        EXPECT_EQ (client->getLastReceivedClientTag(), 12u);
    }

    TEST (RemoteServer, MidiRecordsMoveTheItemTagRecordByRecord)
    {
        ServerHarness h;
        h.hello ("127.0.0.2");
        std::vector<uint8_t> records;
        appendMidiRecord (records, { 9, 0x90, 60, 100 });
        // The second record has the lower tag 4, and the highest tag must stay at 9.
        appendMidiRecord (records, { 4, 0x80, 60, 0 });
        // Its leading 50 is larger than 9, so a tag taken from these bytes would show in the check
        // below.
        records.insert (records.end(), { 50, 0, 0, 0, 0x90 });   // a partial record is ignored

        h.send ("127.0.0.2", 1, 1, 0, DatagramType::midiRecords, records);
        EXPECT_EQ (h.client (1)->getHighestItemTag(), 9u);
    }

    TEST (RemoteServer, ADatagramCountsOnlyFromItsClientsAddress)
    {
        ServerHarness h;
        h.hello ("127.0.0.2");
        auto* client = h.client (1);
        h.transport.take();
        const auto before = client->getLastClientPacketTime();
        // Without this step the packet time would be equal before and after even if a datagram had
        // been accepted.
        h.clock.advance (1);

        // Client tag 5 and acknowledgement 1 would both move the client's tags if the datagram
        // came from 127.0.0.2.
        h.send ("127.0.0.9", 1, 5, 1, DatagramType::clientMessages, clientItems ({ { 1, { 1 } } }));
        h.send ("127.0.0.9", 1, 6, 0, DatagramType::connect);
        h.send ("127.0.0.9", 1, 7, 0, DatagramType::refresh);
        // The first refresh from an id is dropped in any case, so only a second one can show that
        // the address is checked.
        h.send ("127.0.0.9", 1, 8, 0, DatagramType::refresh);

        EXPECT_TRUE (h.transport.take().empty());
        EXPECT_TRUE (h.takeEvents().empty());
        EXPECT_EQ (client->getReceiveQueueSize(), 0u);
        EXPECT_EQ (client->getLastReceivedClientTag(), 0u);
        EXPECT_EQ (client->getLastReceivedServerTag(), 0u);
        EXPECT_EQ (client->getLastClientPacketTime(), before);
        EXPECT_FALSE (client->isConnected());
    }

    TEST (RemoteServer, OtherKindsOfDatagramAreDropped)
    {
        ServerHarness h;
        const std::string hello = "127.0.0.2:5000:VO";

        std::vector<uint8_t> notAHello = encodeClientPacket (0, 0, 0, DatagramType::hello,
                                                             reinterpret_cast<const uint8_t*> (hello.data()), hello.size());
        // Only the first byte is changed; the text still names the sender's own address and a
        // usable port.
        notAHello[0] = 0x20;
        h.deliver ("127.0.0.2", notAHello);

        h.send ("127.0.0.2", 4, 1, 0, DatagramType::connect);    // nobody has id 4
        // Id 0 is what a hello carries, but it does not stand for a registered client.
        h.send ("127.0.0.2", 0, 1, 0, DatagramType::connect);    // nor id 0

        EXPECT_TRUE (h.transport.take().empty());
        EXPECT_TRUE (h.takeEvents().empty());
        EXPECT_EQ (h.client (1), nullptr);
    }

    TEST (RemoteServer, DiscoveryFromAnotherServerIsReported)
    {
        ServerHarness h;
        // The size is passed separately from the id, so a datagram can be built that is too short
        // to hold the whole id.
        auto discovery = [] (uint32_t id, size_t size)
        {
            uint8_t data[4];
            putU32 (data, id);
            const OxRServerPacket packet (0, 0, DatagramType::discovery, data, size);
            return std::vector<uint8_t> (packet.bytes(), packet.bytes() + packet.size());
        };

        // The server's own id 77 is ignored, and so is 78 when only one of its four bytes is sent.
        // The complete 78 further down is reported.
        h.deliver ("127.0.0.1", discovery (ServerHarness::serverId, 4));
        h.deliver ("127.0.0.1", discovery (ServerHarness::serverId + 1, 1));
        EXPECT_TRUE (h.takeEvents().empty());

        h.deliver ("127.0.0.1", discovery (ServerHarness::serverId + 1, 4));
        const auto events = h.takeEvents();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].type, 14u);
        EXPECT_EQ (events[0].length, 0u);
    }

    TEST (RemoteServer, ServerAddressComesFromTheInterfaceInTheClientsSubnet)
    {
        struct Case
        {
            std::string client;
            std::vector<std::string> interfaces;
            std::string expected;
        };

        const Case cases[] = {
            { "192.168.1.7", { "127.0.0.1", "192.168.1.2" }, "192.168.1.2" },
            { "192.168.1.7", { "192.168.2.2" }, "" },
            { "169.254.3.4", { "169.254.9.9" }, "169.254.9.9" },
            { "169.253.3.4", { "169.254.3.9" }, "" },
            { "10.0.0.5", { "10.0.0.1", "10.0.0.2" }, "10.0.0.2" },
            { "10.0.0", { "10.0.0.1" }, "" },
            { "", { "10.0.0.1" }, "" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (OxRemoteServer::matchServerAddress (c.client, c.interfaces), c.expected) << c.client;
    }

    TEST (RemoteServer, ReplyWithoutAMatchingInterfaceBeginsWithTheSeparator)
    {
        ServerHarness h ({ "10.1.2.3" });

        for (int i = 0; i < 3; ++i)
            h.hello (addressOf (2 + i));

        const auto sent = h.transport.take();
        ASSERT_EQ (sent.size(), 3u);
        EXPECT_EQ (sent[2].text(), ":3:1.7.79");
    }

    TEST (RemoteServer, RandomDatagramsKeepQueuesBoundedAndAClientPlaying)
    {
        ServerHarness h;
        h.hello ("127.0.0.2");
        h.send ("127.0.0.2", 1, 1, 0, DatagramType::connect);
        auto* player = h.client (1);

        // The fixed seed makes each run send the same datagrams, so a failure can be repeated.
        std::mt19937 random (1234);
        auto byte = [&] { return (uint8_t) random(); };

        for (int i = 0; i < 20000; ++i)
        {
            const auto source = addressOf (3 + (int) (random() % 40));
            // Between 11 and 130 bytes, so a datagram starts out longer than a bare header.
            std::vector<uint8_t> bytes (11 + random() % 120);

            for (auto& b : bytes)
                b = byte();

            // Only the lower four bits stay random. A wholly random first byte could get many
            // datagrams dropped early, as 0x20 is in an earlier test.
            bytes[0] = (uint8_t) (0xF0 | (random() % 16));

            // A quarter each: a hello naming its real source, a message datagram, a type from 0 to
            // 24, or bytes left as they are.
            switch (random() % 4)
            {
                case 0:
                {
                    bytes[9] = DatagramType::hello;
                    const auto text = source + ":" + std::to_string (1 + random() % 65535) + ":VO:";
                    // Keeps the ten header bytes, with their random tags, and replaces the random
                    // data by the text.
                    bytes.resize (10);
                    bytes.insert (bytes.end(), text.begin(), text.end());
                    break;
                }
                case 1:
                {
                    bytes[9] = DatagramType::clientMessages;
                    // Plausible items, so that queues really fill.
                    bytes.resize (10);
                    // One item with a random tag and 0 to 1999 zero bytes of payload.
                    const auto items = clientItems ({ { (uint32_t) random(), std::vector<uint8_t> (random() % 2000) } });
                    bytes.insert (bytes.end(), items.begin(), items.end());
                    break;
                }
                case 2: bytes[9] = (uint8_t) (random() % 25); break;
                default: break;
            }

            h.deliver (source, bytes);

            // Runs the sending side 20 times in between, at i = 0, 1000 and so on up to 19000.
            if (i % 1000 == 0)
                h.server.sendServerDataAndResponsePacket();
        }

        EXPECT_LE (h.events.size(), OxRServerEventQueue::capacity);

        {
            // Held while the client list is walked. The inner block releases it before h.client()
            // below takes the same lock.
            OxRScopedLock hold (h.registry.lock);
            EXPECT_LE (h.registry.clients.size(), 14u);

            for (const auto& client : h.registry.clients)
            {
                EXPECT_LE (client->getReceiveQueueSize(), OxRemoteClientClass::receiveQueueMessageLimit);
                EXPECT_LE (client->getReceiveQueueBytes(), OxRemoteClientClass::receiveQueueByteLimit);
                EXPECT_LE (client->getSendQueueSize(), OxRemoteClientClass::sendQueueLimit);
            }
        }

        // The same pointer under id 1 shows that the player was neither removed nor replaced.
        ASSERT_EQ (h.client (1), player);
        // Empties the queue, so that the count below covers only the note sent next.
        readAll (*player);
        // Client tag 2 follows the 1 used by the connect, and item tag 1 is the player's first, so
        // the note must be accepted as new.
        h.send ("127.0.0.2", 1, 2, 0, DatagramType::clientMessages, clientItems ({ { 1, notePayload (60.0f, 0.5f) } }));
        const auto messages = readAll (*player);
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].first, MessageType::noteOn);
    }
}

/*
 * Drives a single client object against a fake transport and a fake clock, so that time and
 * traffic move only when a test says so. Datagrams go in through deliver() and are read back from
 * the receive queue; messages go into the send queue and leave with tick(), which returns what was
 * sent. The two directions keep separate counts: item tags sort out duplicates on the way in, and
 * server tags hold a datagram back until the one before it is acknowledged. A new object has no
 * server tag acknowledged, so tests that expect data to go out call resetCurrentServerTag() first.
 */
#include "RemoteTestKit.h"

using namespace oxr;
using namespace remotetest;

namespace
{
    class RemoteClientObject : public testing::Test
    {
    protected:
        // Static because the callback is a plain function pointer; the fixture travels along as
        // the context pointer.
        static void wake (void* fixture) { ++static_cast<RemoteClientObject*> (fixture)->wakes; }

        // The packet only points into data, which therefore has to live until addToReceiveBuffer()
        // returns.
        void deliver (uint8_t type, const std::vector<uint8_t>& data)
        {
            OxRClientPacket packet;
            packet.protocolByte = 0xF1;
            packet.type = type;
            packet.data = data.data();
            packet.dataSize = data.size();
            client.addToReceiveBuffer (packet);
        }

        // Runs one send pass and hands over the datagrams it produced. They are taken out of the
        // transport, so each call sees its own pass only.
        std::vector<SentDatagram> tick()
        {
            client.sendServerDataAndResponsePacket();
            return transport.take();
        }

        FakeClock clock;
        FakeTransport transport;
        int wakes = 0;
        // Declared last because it is built with the transport and the clock: both must exist
        // before it and outlive it.
        OxRemoteClientClass client { &transport, "127.0.0.2", 4000, nullptr, nullptr, nullptr, nullptr, nullptr, clock };
    };

    TEST_F (RemoteClientObject, KeepAlivesStopAfterThreeSilentSecondsAndComeBackWhenHeard)
    {
        // With nothing queued, each pass sends one keep-alive, even while the clock stands still.
        for (int i = 0; i < 3; ++i)
        {
            const auto sent = tick();
            ASSERT_EQ (sent.size(), 1u);
            EXPECT_EQ (sent[0].to, endpoint ("127.0.0.2", 4000));
            EXPECT_EQ (sent[0].bytes, (std::vector<uint8_t> { 0x70, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0 }));
        }

        // Makes tag 2 the next and counts 1 as acknowledged; otherwise the message queued below
        // would wait and never be sent.
        client.resetCurrentServerTag();
        const uint8_t payload[] = { 1 };
        ASSERT_TRUE (client.addToSendBuffer (50, payload, 1));

        clock.advance (2);
        auto sent = tick();   // two seconds of silence are not too many
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].type(), DatagramType::serverMessages);

        // The third silent second reaches the limit. This pass sends nothing, marks the client as
        // timed out and empties the send queue, where the message was still waiting for its
        // acknowledgement.
        clock.advance (1);
        EXPECT_TRUE (tick().empty());
        EXPECT_TRUE (client.isTimedOut());
        EXPECT_EQ (client.getSendQueueSize(), 0u);
        EXPECT_TRUE (tick().empty());

        // Hearing from the client again is enough to revive it at the next pass. What goes out is
        // a keep-alive, because the old message was dropped and is not sent again.
        client.setLastClientPacketTime (clock.nowSeconds());
        sent = tick();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].type(), DatagramType::keepAlive);
        EXPECT_FALSE (client.isTimedOut());
    }

    TEST_F (RemoteClientObject, KeepAliveCarriesTheLastClientTagAndTheHighestItemTag)
    {
        client.setLastReceivedClientTag (7);
        std::vector<uint8_t> record;
        // A MIDI record has an item tag as well, here 5, and it raises the highest tag just as a
        // message item does.
        appendMidiRecord (record, { 5, 0x90, 60, 100 });
        deliver (DatagramType::midiRecords, record);

        const auto sent = tick();
        ASSERT_EQ (sent.size(), 1u);
        // The two tags differ in byte order: client tag 7 has its most significant byte first,
        // while item tag 5, in the last four bytes, has its least significant byte first.
        EXPECT_EQ (sent[0].bytes, (std::vector<uint8_t> { 0x70, 0, 0, 0, 0, 7, 0, 0, 0, 6, 5, 0, 0, 0 }));
    }

    TEST_F (RemoteClientObject, ItemsArriveOnceAndInIncreasingTagOrder)
    {
        client.setCallback (&RemoteClientObject::wake, this, nullptr);

        deliver (DatagramType::clientMessages, clientItems ({ { 4, { 4 } } }));
        EXPECT_EQ (readAll (client).size(), 1u);

        // The highest tag so far is 4. 5 and 7 are accepted, since gaps are allowed; 6 then lies
        // below 7 and is dropped, although it was never seen before.
        deliver (DatagramType::clientMessages, clientItems ({ { 5, { 5 } }, { 7, { 7 } }, { 6, { 6 } } }));
        EXPECT_EQ (wakes, 2);   // once per datagram

        const auto messages = readAll (client);
        ASSERT_EQ (messages.size(), 2u);
        EXPECT_EQ (messages[0].second, std::vector<uint8_t> { 5 });
        EXPECT_EQ (messages[1].second, std::vector<uint8_t> { 7 });
        EXPECT_EQ (client.getHighestItemTag(), 7u);

        // A datagram of duplicates wakes nobody.
        deliver (DatagramType::clientMessages, clientItems ({ { 6, { 6 } } }));
        EXPECT_EQ (wakes, 2);

        // Starting at 1 shows that reading an empty queue really writes the zeros.
        uint32_t type = 1, length = 1;
        const uint8_t* payload = nullptr;
        client.getFromReceiveBuffer (type, payload, length);
        EXPECT_EQ (type, 0u);
        EXPECT_EQ (length, 0u);
    }

    TEST_F (RemoteClientObject, ALargeMessageReadsWhole)
    {
        std::vector<uint8_t> large (5000);

        // The values step by 7 modulo 256, so neighbouring bytes differ and a shifted or missing
        // piece would be noticed.
        for (size_t i = 0; i < large.size(); ++i)
            large[i] = (uint8_t) (i * 7);

        deliver (DatagramType::clientMessages, clientItems ({ { 1, large } }));
        const auto messages = readAll (client);
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].second, large);
    }

    TEST_F (RemoteClientObject, ReceiveQueueIsBoundedByCountAndBytes)
    {
        // Counts on through the whole test, so no item is refused as a duplicate and only the
        // limits can drop one.
        uint32_t tag = 0;

        for (int i = 0; i < 1500; ++i)
            deliver (DatagramType::clientMessages, clientItems ({ { ++tag, { 1, 2, 3, 4 } } }));

        EXPECT_EQ (client.getReceiveQueueSize(), OxRemoteClientClass::receiveQueueMessageLimit);
        readAll (client);

        // 100 items of 8,000 bytes come to 800,000 bytes, more than the queue takes. It has to
        // stop within its limit, but with less than one such item of room left.
        for (int i = 0; i < 100; ++i)
            deliver (DatagramType::clientMessages, clientItems ({ { ++tag, std::vector<uint8_t> (8000) } }));

        EXPECT_LE (client.getReceiveQueueBytes(), OxRemoteClientClass::receiveQueueByteLimit);
        EXPECT_GT (client.getReceiveQueueBytes(), OxRemoteClientClass::receiveQueueByteLimit - 8000);

        // Reading makes room again.
        readAll (client);
        deliver (DatagramType::clientMessages, clientItems ({ { ++tag, { 9 } } }));
        EXPECT_EQ (client.getReceiveQueueSize(), 1u);
    }

    TEST_F (RemoteClientObject, SendQueueRefusesEmptyAndOversizedMessages)
    {
        const std::vector<uint8_t> payload (maxServerItemPayload + 1, 1);
        // 8,083 bytes is the largest payload accepted, and one more is refused. Refused calls
        // leave nothing behind, hence the single entry at the end.
        EXPECT_TRUE (client.addToSendBuffer (60, payload.data(), 8083));
        EXPECT_FALSE (client.addToSendBuffer (60, payload.data(), 8084));
        EXPECT_FALSE (client.addToSendBuffer (60, payload.data(), 0));
        EXPECT_FALSE (client.addToSendBuffer (60, nullptr, 4));
        EXPECT_EQ (client.getSendQueueSize(), 1u);
    }

    TEST_F (RemoteClientObject, MessagesQueuedBeforeATickShareADatagramUntilItIsAcknowledged)
    {
        client.resetCurrentServerTag();   // as a hello leaves it: tag 2 is next, 1 acknowledged
        const std::vector<uint8_t> hundred (100, 0x42);

        ASSERT_TRUE (client.addToSendBuffer (60, hundred.data(), 100));
        ASSERT_TRUE (client.addToSendBuffer (61, hundred.data(), 100));

        auto sent = tick();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].type(), DatagramType::serverMessages);
        EXPECT_EQ (sent[0].serverTag(), 2u);
        // Each item has 3 bytes in front of its payload, two for the length and one for the type:
        // 2 * (3 + 100) = 206.
        EXPECT_EQ (sent[0].data().size(), 206u);

        // Tag 2 has been sent already and may not change any more, so this message opens a new
        // datagram with tag 3.
        ASSERT_TRUE (client.addToSendBuffer (62, hundred.data(), 100));
        const auto queue = client.getSendQueue();
        ASSERT_EQ (queue.size(), 2u);
        EXPECT_EQ (queue[1].serverTag, 3u);

        // Unacknowledged, tag 2 goes again; once acknowledged it leaves and tag 3 follows.
        client.setLastReceivedClientTag (9);
        sent = tick();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].serverTag(), 2u);
        // The repeat carries the client tag as it is now, 9, and not the one from the first
        // sending.
        EXPECT_EQ (sent[0].lastClientTag(), 9u);

        client.setLastReceivedServerTag (2);
        // The pass that finds tag 2 acknowledged only removes it and sends nothing, not even a
        // keep-alive. Tag 3 goes out one pass later.
        EXPECT_TRUE (tick().empty());
        sent = tick();
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0].serverTag(), 3u);
        EXPECT_EQ (sent[0].data().size(), 103u);
    }

    TEST_F (RemoteClientObject, ADatagramAheadOfTheAcknowledgedOneWaits)
    {
        const uint8_t payload[] = { 1 };
        ASSERT_TRUE (client.addToSendBuffer (60, payload, 1));   // tag 2, while only 0 is acknowledged
        // A datagram goes only when its tag is one above the acknowledged one. No keep-alive takes
        // its place, because the queue is not empty.
        EXPECT_TRUE (tick().empty());
    }

    TEST_F (RemoteClientObject, PackingCollectsMessagesAndTheFilterDropsSome)
    {
        client.resetCurrentServerTag();
        const uint8_t payload[] = { 1, 2 };

        // The number given here ends up as the discardId of the packed datagram.
        client.beginPackingMode (5);
        ASSERT_TRUE (client.addToSendBuffer (60, payload, 2));
        ASSERT_TRUE (client.addToSendBuffer (61, payload, 2));
        EXPECT_EQ (client.getSendQueueSize(), 0u);
        EXPECT_EQ (tick()[0].type(), DatagramType::keepAlive);   // nothing goes while packing
        // Only now do the collected items enter the send queue, as one datagram with one server
        // tag: 2 * (3 + 2) = 10 bytes.
        client.endPackingMode();

        auto queue = client.getSendQueue();
        ASSERT_EQ (queue.size(), 1u);
        EXPECT_EQ (queue[0].serverTag, 2u);
        EXPECT_EQ (queue[0].discardId, 5u);
        EXPECT_EQ (queue[0].data.size(), 10u);

        // A nonzero result drops the item. Type 60 is taken out of the waiting datagram, which
        // keeps its tag 2 and the item of type 61: length 2 in two bytes, low byte first, then the
        // type and the payload.
        client.beginMessageFilter ([] (void*, OxRVOMessage*& message) -> uint32_t { return message->type() == 60; }, nullptr);
        queue = client.getSendQueue();
        ASSERT_EQ (queue.size(), 1u);
        EXPECT_EQ (queue[0].serverTag, 2u);
        EXPECT_EQ (queue[0].data, (std::vector<uint8_t> { 2, 0, 61, 1, 2 }));
    }

    TEST_F (RemoteClientObject, RefreshMessageWaitsForAReaderWithoutCallback)
    {
        // No callback is set, so the message goes into the receive queue like one from the client,
        // with the 3 written as four bytes, most significant first.
        client.sendCallback (23, 3);
        const auto messages = readAll (client);
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].first, 23u);
        EXPECT_EQ (messages[0].second, (std::vector<uint8_t> { 0, 0, 0, 3 }));
    }

    TEST (RemoteLeb128, DecodesAndReportsTheBytesUsed)
    {
        // Seven bits per byte, lowest group first: 0x65 + (0x0E << 7) + (0x26 << 14) = 101 + 1792
        // + 622592 = 624485. The clear top bit of 0x26 ends the number, so 0xFF is not read.
        const uint8_t bytes[] = { 0xE5, 0x8E, 0x26, 0xFF };
        size_t used = 0;
        EXPECT_EQ (ULEB128ToUlong (bytes, sizeof (bytes), used), 624485u);
        EXPECT_EQ (used, 3u);

        // Both bytes announce another one to follow. Zero bytes used tells this failure from a
        // real value of 0.
        EXPECT_EQ (ULEB128ToUlong (bytes, 2, used), 0u);   // runs out before the last byte
        EXPECT_EQ (used, 0u);
    }
}

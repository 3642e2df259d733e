/*
 * Checks the text and byte forms used by the remote protocol: hello texts, datagrams, the items
 * packed inside them and the fixed-layout records. Input is built by hand or with the library's
 * own append and put functions, then parsed or compared with literal values, so a layout change
 * shows up even if writer and reader change together. The tests share nothing but two constant
 * strings and can run in any order.
 */
#include "OxRemoteServerOSXLib/OxRWire.h"
#include "OxRemoteServerOSXLib/OxRRecords.h"

#include <gtest/gtest.h>

using namespace oxr;

namespace
{
    // One hello text and what parsing it must give. The rows below fill the members by position,
    // so a new member needs a value at the same place in each row.
    struct HelloCase
    {
        std::string text;
        std::string address;
        long port;
        uint8_t remoteType;
        std::string application, model, device;
        bool withinLimits;
    };

    // Ten characters more than the 80 that a name field keeps; cut80 is what must be left of it.
    const std::string long90 (90, 'n');
    const std::string cut80 (80, 'n');

    TEST (RemoteWire, HelloFieldsAreReadInOrderAndCutToTheirLimits)
    {
        // A missing field reads as empty or 0. The device name comes last and takes the rest of
        // the text, colons included. The port keeps five characters: " -12x" has five and is
        // within the limits, while "  -12x" has six, so it is reported as too long though it still
        // reads as -12.
        const HelloCase cases[] = {
            { "127.0.0.2:5000:VO:App:Model:Dev:ice", "127.0.0.2", 5000, 1, "App", "Model", "Dev:ice", true },
            { "127.0.0.2:5000::App:Model:Dev", "127.0.0.2", 5000, 0, "App", "Model", "Dev", true },
            { "127.0.0.2:5000:VO:::Dev", "127.0.0.2", 5000, 1, "", "", "Dev", true },
            { "127.0.0.2:5000", "127.0.0.2", 5000, 0, "", "", "", true },
            { "127.0.0.2:5000:SV:A:M", "127.0.0.2", 5000, 2, "A", "M", "", true },
            { "", "", 0, 0, "", "", "", true },
            { ":::::", "", 0, 0, "", "", "", true },
            // The port reads like a C number: blanks, sign, digits up to anything else.
            { "1.2.3.4: -12x:VO", "1.2.3.4", -12, 1, "", "", "", true },
            { "1.2.3.4:  -12x:VO", "1.2.3.4", -12, 1, "", "", "", false },
            { "1.2.3.4:abc:VO", "1.2.3.4", 0, 1, "", "", "", true },
            // The remote type is compared as a whole field, not by its first two letters.
            { "1.2.3.4:1:VOX:A:M:D", "1.2.3.4", 1, 0, "A", "M", "D", false },
            { "1.2.3.4:1:vo:A:M:D", "1.2.3.4", 1, 0, "A", "M", "D", true },
            // Overlong fields are cut, and the fields after them stay in their places.
            { "123.123.123.123.1:5000:VO:A:M:D", "123.123.123.123", 5000, 1, "A", "M", "D", false },
            { "1.2.3.4:1234567:VO:A:M:D", "1.2.3.4", 12345, 1, "A", "M", "D", false },
            { "1.2.3.4:1:VO:" + long90 + ":" + long90 + ":" + long90, "1.2.3.4", 1, 1, cut80, cut80, cut80, false },
            { "1.2.3.4:1:VO:A:M:" + cut80 + ":x", "1.2.3.4", 1, 1, "A", "M", cut80, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.text);
            const auto hello = parseHello (c.text);
            EXPECT_EQ (hello.address, c.address);
            EXPECT_EQ (hello.port, c.port);
            EXPECT_EQ (hello.remoteType, c.remoteType);
            EXPECT_EQ (hello.applicationName, c.application);
            EXPECT_EQ (hello.deviceModel, c.model);
            EXPECT_EQ (hello.deviceName, c.device);
            EXPECT_EQ (hello.withinLimits, c.withinLimits);
        }
    }

    TEST (RemoteWire, HelloTextEndsAtTheDataOrTheFirstNul)
    {
        const uint8_t withNul[] = { '1', ':', '2', 0, ':', 'V', 'O' };
        const auto hello = parseHello (withNul, sizeof (withNul));
        EXPECT_EQ (hello.port, 2);
        EXPECT_EQ (hello.remoteType, 0);

        // No terminator at all: nothing past the data is read (ASan watches).
        std::vector<uint8_t> unterminated { '9', ':', '8', ':', 'S', 'V' };
        EXPECT_EQ (parseHello (unterminated.data(), unterminated.size()).remoteType, 2);
    }

    TEST (RemoteWire, ClientDatagramsAreDecodedBetween11And8096Bytes)
    {
        // One byte more than the largest datagram, so that the length just over the limit still
        // describes memory the test owns.
        std::vector<uint8_t> bytes (maxDatagramSize + 1, 0);
        bytes[0] = 0xF3;
        putU32 (bytes.data() + 1, 0x01020304);
        putU32 (bytes.data() + 5, 0xA0B0C0D0);
        bytes[9] = DatagramType::acknowledgement;

        // The header takes 10 bytes: a leading byte, two tags of four and the type. A datagram of
        // 10 has no data and is refused; 11 leaves the single data byte expected below.
        EXPECT_FALSE (decodeClientPacket (bytes.data(), 10));
        EXPECT_FALSE (decodeClientPacket (bytes.data(), maxDatagramSize + 1));
        ASSERT_TRUE (decodeClientPacket (bytes.data(), maxDatagramSize));

        const auto packet = decodeClientPacket (bytes.data(), 11);
        ASSERT_TRUE (packet);
        EXPECT_EQ (packet->clientId(), 3);
        EXPECT_TRUE (packet->isFromClient());
        EXPECT_EQ (packet->clientTag, 0x01020304u);
        EXPECT_EQ (packet->lastReceivedServerTag, 0xA0B0C0D0u);
        EXPECT_EQ (packet->type, DatagramType::acknowledgement);
        EXPECT_EQ (packet->dataSize, 1u);

        bytes[0] = 0x20;
        bytes[9] = DatagramType::hello;
        EXPECT_FALSE (decodeClientPacket (bytes.data(), 11)->isFromClient());
    }

    TEST (RemoteWire, ServerDatagramsAreLaidOutLittleEndian)
    {
        const uint8_t data[] = { 0xAA, 0xBB };
        const OxRServerPacket packet (0x11223344, 7, DatagramType::serverMessages, data, sizeof (data));
        // Little-endian puts 0x11223344 down as 44 33 22 11 and 7 as 7 0 0 0. The 11 is the type
        // byte, and the data follows from offset 10.
        const std::vector<uint8_t> expected { 0x70, 0x44, 0x33, 0x22, 0x11, 7, 0, 0, 0, 11, 0xAA, 0xBB };
        EXPECT_EQ (std::vector<uint8_t> (packet.bytes(), packet.bytes() + packet.size()), expected);

        EXPECT_EQ (helloReplyText ("", 3), ":3:1.7.79");
        EXPECT_EQ (helloReplyText ("192.168.0.4", 14), "192.168.0.4:14:1.7.79");
    }

    TEST (RemoteWire, ClientItemWalkStopsAtABadLength)
    {
        std::vector<uint8_t> data;
        const auto note = notePayload (60.0f, 0.5f);
        appendClientItem (data, 41, 1, note.data(), note.size());
        appendClientItem (data, 42, 2, note.data(), note.size());
        // Each item is a 7-byte header and an 8-byte payload, so the second one starts at offset
        // 15.
        ASSERT_EQ (data.size(), 30u);

        std::vector<std::pair<uint32_t, size_t>> seen;
        auto collect = [&] (uint32_t type, uint32_t, const uint8_t*, size_t size) { seen.push_back ({ type, size }); };

        forEachClientItem (data.data(), data.size(), collect);
        EXPECT_EQ (seen, (std::vector<std::pair<uint32_t, size_t>> { { 41, 8 }, { 42, 8 } }));

        // The length at offset 15 counts the header too, so 15 would be right. 0 and 6 are shorter
        // than a header, 16 is one more than the bytes left and 0xFFFF runs far past the end. The
        // first item is reported all the same.
        for (const uint32_t badLength : { 0u, 6u, 16u, 0xFFFFu })
        {
            seen.clear();
            auto broken = data;
            putU16 (broken.data() + 15, badLength);
            forEachClientItem (broken.data(), broken.size(), collect);
            EXPECT_EQ (seen.size(), 1u) << badLength;
        }

        // A trailing piece shorter than a header is not an item.
        seen.clear();
        // 21 bytes hold the first item of 15 and 6 more, one short of a header.
        forEachClientItem (data.data(), 21, collect);
        EXPECT_EQ (seen.size(), 1u);
    }

    TEST (RemoteWire, ServerItemsAndMidiRecordsRoundTrip)
    {
        std::vector<uint8_t> data;
        const uint8_t payload[] = { 1, 2, 3 };
        appendServerItem (data, 9, payload, sizeof (payload));
        appendServerItem (data, 10, payload, 0);
        // Unlike a client item, the length here counts the payload alone: two bytes of length, one
        // of type, then the data. An item without payload is valid and is still visited.
        EXPECT_EQ (data, (std::vector<uint8_t> { 3, 0, 9, 1, 2, 3, 0, 0, 10 }));

        std::vector<uint32_t> types;
        forEachServerItem (data.data(), data.size(), [&] (uint32_t type, const uint8_t*, size_t) { types.push_back (type); });
        EXPECT_EQ (types, (std::vector<uint32_t> { 9, 10 }));

        std::vector<uint8_t> record;
        appendMidiRecord (record, { 0x01020304, 0x90, 60, 100 });
        EXPECT_EQ (record, (std::vector<uint8_t> { 4, 3, 2, 1, 0x90, 60, 100 }));
        EXPECT_EQ (readMidiRecord (record.data()).itemTag, 0x01020304u);
    }

    TEST (RemoteWire, RecordsKeepTheirFixedLayout)
    {
        OxRVOMessage message;
        const uint8_t value[] = { 3, 0, 0, 0 };
        message.set (9, value, sizeof (value));
        const auto* bytes = reinterpret_cast<const uint8_t*> (&message);
        EXPECT_EQ (std::vector<uint8_t> (bytes, bytes + 9), (std::vector<uint8_t> { 9, 0, 0, 0, 4, 0, 0, 0, 3 }));

        OxR_ClientDeviceInfo info;
        info.set (std::string (100, 'd'), "App", "", 2);
        // The field holds 79 characters and a terminator. Three such fields of 80 bytes come to
        // 240, the offset where the remote type is expected below.
        EXPECT_EQ (std::string (info.deviceName), std::string (79, 'd'));
        EXPECT_STREQ (info.applicationName, "App");
        EXPECT_EQ (info.remoteType(), 2u);
        EXPECT_EQ (reinterpret_cast<const uint8_t*> (&info)[240], 2);
    }
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

/*
    Everything that travels on the wire between remote clients and the server: the
    two datagram layouts, the datagram and message types, the hello and reply texts
    and the items packed inside the data. Multi-byte numbers are little-endian and
    coded byte by byte, so nothing here depends on the host's layout.
*/
namespace oxr
{
    constexpr int serverPort = 9050;

    constexpr size_t headerSize = 10;
    constexpr size_t maxDatagramSize = 8096;
    constexpr size_t minClientDatagramSize = headerSize + 1;   // a client always sends a data byte
    constexpr size_t maxDataSize = maxDatagramSize - headerSize;

    constexpr uint8_t serverProtocolByte = 0x70;               // "p"
    constexpr uint8_t clientProtocolNibble = 0xF0;
    constexpr int maxClientId = 14;

    constexpr const char* versionText = "1.7.79";

    namespace DatagramType
    {
        constexpr uint8_t hello = 1;
        constexpr uint8_t acknowledgement = 2;
        constexpr uint8_t helloReply = 5;
        constexpr uint8_t keepAlive = 6;
        constexpr uint8_t discovery = 8;
        constexpr uint8_t midiRecords = 10;
        constexpr uint8_t serverMessages = 11;
        constexpr uint8_t clientMessages = 12;
        constexpr uint8_t connect = 19;
        constexpr uint8_t serverDown = 22;
        constexpr uint8_t refresh = 23;
    }

    namespace MessageType
    {
        constexpr uint32_t refresh = 23;
        constexpr uint32_t noteOn = 41;
        constexpr uint32_t noteOff = 42;
    }

    constexpr size_t midiRecordSize = 7;
    constexpr size_t clientItemHeaderSize = 7;
    constexpr size_t serverItemHeaderSize = 3;
    constexpr size_t maxServerItemPayload = maxDataSize - serverItemHeaderSize;    // 8083
    constexpr size_t maxClientItemPayload = maxDataSize - clientItemHeaderSize;    // 8079

    /** A queued datagram that has not gone out yet takes further items up to this size. */
    constexpr size_t maxMergedDataSize = 8075;

    // Limits of the hello's fields.
    constexpr size_t addressLimit = 15;
    constexpr size_t portLimit = 5;
    constexpr size_t remoteTypeLimit = 2;
    constexpr size_t nameLimit = 80;

    /** A dotted IPv4 address as fixed text: at most 15 characters and a NUL. */
    typedef char IP_ADDRESS_STRING[addressLimit + 1];

    /** Copies at most 15 characters and always terminates. */
    inline void setAddressString (IP_ADDRESS_STRING& destination, std::string_view text) noexcept
    {
        const size_t size = text.size() < addressLimit ? text.size() : addressLimit;

        if (size > 0)
            std::memcpy (destination, text.data(), size);

        destination[size] = 0;
    }

    //==============================================================================
    inline void putU16 (uint8_t* p, uint32_t v) noexcept
    {
        p[0] = (uint8_t) v;
        p[1] = (uint8_t) (v >> 8);
    }

    inline void putU32 (uint8_t* p, uint32_t v) noexcept
    {
        p[0] = (uint8_t) v;
        p[1] = (uint8_t) (v >> 8);
        p[2] = (uint8_t) (v >> 16);
        p[3] = (uint8_t) (v >> 24);
    }

    inline uint32_t getU16 (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8);
    }

    inline uint32_t getU32 (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    inline void putFloat (uint8_t* p, float value) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        putU32 (p, bits);
    }

    inline float getFloat (const uint8_t* p) noexcept
    {
        const uint32_t bits = getU32 (p);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    //==============================================================================
    /** A datagram as it arrived at the server: a client's, or a server's discovery
        broadcast. The data points into the receiver's buffer. */
    struct OxRClientPacket
    {
        uint8_t protocolByte = 0;
        uint32_t clientTag = 0;               // a server's datagram: its server tag
        uint32_t lastReceivedServerTag = 0;   // a server's datagram: its last received client tag
        uint8_t type = 0;
        const uint8_t* data = nullptr;
        size_t dataSize = 0;

        uint8_t clientId() const noexcept { return protocolByte & 0x0F; }
        bool isFromClient() const noexcept { return (protocolByte & 0xF0) == clientProtocolNibble; }
        bool isDiscovery() const noexcept { return protocolByte == serverProtocolByte && type == DatagramType::discovery; }
    };

    /** Reads the header of a received datagram; nothing for fewer than 11 or more than 8096 bytes. */
    std::optional<OxRClientPacket> decodeClientPacket (const uint8_t* bytes, size_t size) noexcept;

    /** A server datagram laid out for sending. */
    class OxRServerPacket
    {
    public:
        /** Data beyond the largest datagram is cut off. */
        OxRServerPacket (uint32_t serverTag, uint32_t lastReceivedClientTag, uint8_t type,
                         const uint8_t* data = nullptr, size_t dataSize = 0) noexcept;

        const uint8_t* bytes() const noexcept { return buffer; }
        size_t size() const noexcept { return length; }

    private:
        uint8_t buffer[maxDatagramSize];
        size_t length;
    };

    /** A client datagram, as remote clients and the tests write them. */
    std::vector<uint8_t> encodeClientPacket (uint8_t clientId, uint32_t clientTag, uint32_t lastReceivedServerTag,
                                             uint8_t type, const uint8_t* data, size_t dataSize);

    //==============================================================================
    /** The fields of a hello, each cut to its limit. */
    struct OxRHello
    {
        std::string address;
        long port = 0;
        std::string remoteTypeText;
        uint8_t remoteType = 0;               // 1 for "VO", 2 for "SV", else 0
        std::string applicationName;
        std::string deviceModel;
        std::string deviceName;

        /** False when a field was longer than its limit and had to be cut. */
        bool withinLimits = true;
    };

    /** Reads a hello's data: text up to the end of the data or the first NUL. */
    OxRHello parseHello (const uint8_t* data, size_t dataSize);
    OxRHello parseHello (std::string_view text);

    /** "server address:id:1.7.79" */
    std::string helloReplyText (std::string_view serverAddress, unsigned clientId);

    /** The hello text a client sends. */
    std::string helloText (std::string_view address, long port, std::string_view remoteType,
                           std::string_view applicationName, std::string_view deviceModel, std::string_view deviceName);

    //==============================================================================
    struct OxRMidiRecord
    {
        uint32_t itemTag = 0;
        uint8_t status = 0, note = 0, velocity = 0;
    };

    /** Reads the 7 bytes of one record. */
    OxRMidiRecord readMidiRecord (const uint8_t* bytes) noexcept;
    void appendMidiRecord (std::vector<uint8_t>& data, const OxRMidiRecord& record);

    /** Calls visit (type, tag, payload, payloadSize) for each client item, in order. A length
        below the header's size or one running past the end ends the walk. */
    template <typename Visitor>
    void forEachClientItem (const uint8_t* data, size_t dataSize, Visitor&& visit)
    {
        size_t offset = 0;

        while (dataSize - offset >= clientItemHeaderSize)
        {
            const size_t itemLength = getU16 (data + offset);

            if (itemLength < clientItemHeaderSize || itemLength > dataSize - offset)
                return;

            visit ((uint32_t) data[offset + 2], getU32 (data + offset + 3),
                   data + offset + clientItemHeaderSize, itemLength - clientItemHeaderSize);
            offset += itemLength;
        }
    }

    /** Calls visit (type, payload, payloadSize) for each server item; a truncated item ends the walk. */
    template <typename Visitor>
    void forEachServerItem (const uint8_t* data, size_t dataSize, Visitor&& visit)
    {
        size_t offset = 0;

        while (dataSize - offset >= serverItemHeaderSize)
        {
            const size_t payloadSize = getU16 (data + offset);

            if (payloadSize > dataSize - offset - serverItemHeaderSize)
                return;

            visit ((uint32_t) data[offset + 2], data + offset + serverItemHeaderSize, payloadSize);
            offset += serverItemHeaderSize + payloadSize;
        }
    }

    /** Payloads above 65535 bytes do not fit an item's length and are not written. */
    void appendClientItem (std::vector<uint8_t>& data, uint8_t type, uint32_t itemTag, const uint8_t* payload, size_t payloadSize);
    void appendServerItem (std::vector<uint8_t>& data, uint8_t type, const uint8_t* payload, size_t payloadSize);

    /** The 8-byte payload of a note-on or note-off message. */
    std::vector<uint8_t> notePayload (float note, float velocity);
}

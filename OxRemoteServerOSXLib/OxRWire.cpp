/*
 * Builds and takes apart the datagrams exchanged with clients, the colon-separated hello texts and
 * the items carried in packet data. Both packet directions share one header: protocol byte, the
 * sender's tag, the last tag received from the other side, and the type. A decoded packet points
 * into the received bytes, while the encoders copy their input. The append functions add to the
 * end of a byte vector, so several items can be lined up as the data of one packet.
 */
#include "OxRWire.h"

#include <algorithm>
#include <cctype>

namespace oxr
{
    std::optional<OxRClientPacket> decodeClientPacket (const uint8_t* bytes, size_t size) noexcept
    {
        // The minimum must not be below headerSize: bytes 0 to 9 are read without further tests,
        // and the subtraction for dataSize would wrap around.
        if (bytes == nullptr || size < minClientDatagramSize || size > maxDatagramSize)
            return std::nullopt;

        OxRClientPacket packet;
        // Passed on as received; which protocol and client it names is for the caller to check.
        packet.protocolByte = bytes[0];
        packet.clientTag = getU32 (bytes + 1);
        packet.lastReceivedServerTag = getU32 (bytes + 5);
        packet.type = bytes[9];
        // Not a copy: the packet can be used only as long as the caller's buffer keeps these
        // bytes.
        packet.data = bytes + headerSize;
        packet.dataSize = size - headerSize;
        return packet;
    }

    OxRServerPacket::OxRServerPacket (uint32_t serverTag, uint32_t lastReceivedClientTag, uint8_t type,
                                      const uint8_t* data, size_t dataSize) noexcept
    {
        // Null data counts as empty whatever its size, and data beyond maxDataSize is cut without
        // notice, which bounds the copy below.
        dataSize = data != nullptr ? std::min (dataSize, maxDataSize) : 0;

        buffer[0] = serverProtocolByte;
        putU32 (buffer + 1, serverTag);
        putU32 (buffer + 5, lastReceivedClientTag);
        buffer[9] = type;

        if (dataSize > 0)
            std::memcpy (buffer + headerSize, data, dataSize);

        length = headerSize + dataSize;
    }

    std::vector<uint8_t> encodeClientPacket (uint8_t clientId, uint32_t clientTag, uint32_t lastReceivedServerTag,
                                             uint8_t type, const uint8_t* data, size_t dataSize)
    {
        std::vector<uint8_t> bytes (headerSize);
        // The id shares the byte with the protocol mark and has four bits: 3 stays 3, but 17 would
        // go out as 1.
        bytes[0] = (uint8_t) (clientProtocolNibble | (clientId & 0x0F));
        putU32 (bytes.data() + 1, clientTag);
        putU32 (bytes.data() + 5, lastReceivedServerTag);
        bytes[9] = type;

        // Unlike the server packet, nothing is cut here, so keeping the datagram within its limit
        // is up to the caller.
        if (data != nullptr)
            bytes.insert (bytes.end(), data, data + dataSize);

        return bytes;
    }

    //==============================================================================
    namespace
    {
        /** Cuts a field to its limit and notes that it had to. */
        std::string limited (std::string_view field, size_t limit, bool& withinLimits)
        {
            // The flag is only ever lowered, so one flag passed through several calls tells
            // whether any field was too long.
            if (field.size() > limit)
            {
                withinLimits = false;
                field = field.substr (0, limit);
            }

            return std::string (field);
        }

        /** Optional blanks, an optional sign and the digits up to the first other character. */
        long readDecimal (std::string_view text)
        {
            // "-12x" gives -12 and "x" gives 0. The digits are added up without an overflow test,
            // so the text has to be short; parseHello cuts it to portLimit first.
            size_t i = 0;

            // The cast matters for bytes from 0x80 up: as a negative char they would be outside
            // the range isspace accepts.
            while (i < text.size() && std::isspace ((unsigned char) text[i]))
                ++i;

            bool negative = false;

            if (i < text.size() && (text[i] == '+' || text[i] == '-'))
                negative = text[i++] == '-';

            long value = 0;

            for (; i < text.size() && std::isdigit ((unsigned char) text[i]); ++i)
                value = value * 10 + (text[i] - '0');

            return negative ? -value : value;
        }
    }

    OxRHello parseHello (const uint8_t* data, size_t dataSize)
    {
        if (data == nullptr)
            return {};

        const auto* text = reinterpret_cast<const char*> (data);
        // The text ends at the first NUL or, since a sender need not terminate it, at the end of
        // the data.
        const auto* nul = static_cast<const char*> (std::memchr (text, 0, dataSize));
        return parseHello (std::string_view (text, nul != nullptr ? (size_t) (nul - text) : dataSize));
    }

    OxRHello parseHello (std::string_view text)
    {
        OxRHello hello;
        std::string_view rest = text;
        bool ended = false;

        // Each field runs to the next ":"; the device name takes whatever is left.
        auto nextField = [&]() -> std::string_view
        {
            if (ended)
                return {};

            const auto colon = rest.find (':');

            if (colon == std::string_view::npos)
            {
                ended = true;
                return std::exchange (rest, std::string_view());
            }

            auto field = rest.substr (0, colon);
            rest.remove_prefix (colon + 1);
            return field;
        };

        // These calls must stay in the order of the fields on the wire, as each one takes its
        // field off the front of the rest.
        hello.address = limited (nextField(), addressLimit, hello.withinLimits);
        hello.port = readDecimal (limited (nextField(), portLimit, hello.withinLimits));

        const auto remoteTypeField = nextField();
        hello.remoteTypeText = limited (remoteTypeField, remoteTypeLimit, hello.withinLimits);
        // Compares the uncut field, so that a longer text beginning with VO cannot pass for it
        // after the cut. Other words give 0.
        hello.remoteType = remoteTypeField == "VO" ? 1 : remoteTypeField == "SV" ? 2 : 0;

        hello.applicationName = limited (nextField(), nameLimit, hello.withinLimits);
        hello.deviceModel = limited (nextField(), nameLimit, hello.withinLimits);
        // Takes the rest directly instead of calling nextField, which would end the name at its
        // first colon.
        hello.deviceName = limited (ended ? std::string_view() : rest, nameLimit, hello.withinLimits);
        return hello;
    }

    std::string helloReplyText (std::string_view serverAddress, unsigned clientId)
    {
        return std::string (serverAddress) + ":" + std::to_string (clientId) + ":" + versionText;
    }

    std::string helloText (std::string_view address, long port, std::string_view remoteType,
                           std::string_view applicationName, std::string_view deviceModel, std::string_view deviceName)
    {
        // Writes the fields in the order parseHello reads them. Nothing is escaped, so a colon is
        // allowed in the device name alone; in an earlier field it would shift the ones after it.
        std::string text (address);
        text += ":" + std::to_string (port) + ":";
        text += remoteType;
        text += ":";
        text += applicationName;
        text += ":";
        text += deviceModel;
        text += ":";
        text += deviceName;
        return text;
    }

    //==============================================================================
    OxRMidiRecord readMidiRecord (const uint8_t* bytes) noexcept
    {
        // Reads bytes 0 to 6 with no size to check against, so the caller must know that a whole
        // record is there.
        return { getU32 (bytes), bytes[4], bytes[5], bytes[6] };
    }

    void appendMidiRecord (std::vector<uint8_t>& data, const OxRMidiRecord& record)
    {
        uint8_t bytes[midiRecordSize];
        putU32 (bytes, record.itemTag);
        bytes[4] = record.status;
        bytes[5] = record.note;
        bytes[6] = record.velocity;
        data.insert (data.end(), bytes, bytes + midiRecordSize);
    }

    void appendClientItem (std::vector<uint8_t>& data, uint8_t type, uint32_t itemTag, const uint8_t* payload, size_t payloadSize)
    {
        // The 16-bit size field of a client item counts the header too, so the payload limit is
        // lower by the header's size. An item that is too large is left out and the data stays as
        // it was.
        if (payloadSize > 0xFFFF - clientItemHeaderSize)
            return;

        uint8_t header[clientItemHeaderSize];
        putU16 (header, (uint32_t) (payloadSize + clientItemHeaderSize));
        header[2] = type;
        putU32 (header + 3, itemTag);
        data.insert (data.end(), header, header + clientItemHeaderSize);

        // A null payload belongs with size 0, because the header has already announced payloadSize
        // bytes.
        if (payload != nullptr)
            data.insert (data.end(), payload, payload + payloadSize);
    }

    void appendServerItem (std::vector<uint8_t>& data, uint8_t type, const uint8_t* payload, size_t payloadSize)
    {
        // Here the size field counts the payload alone, unlike in a client item, so a payload of
        // 65535 bytes still fits.
        if (payloadSize > 0xFFFF)
            return;

        uint8_t header[serverItemHeaderSize];
        putU16 (header, (uint32_t) payloadSize);
        header[2] = type;
        data.insert (data.end(), header, header + serverItemHeaderSize);

        if (payload != nullptr)
            data.insert (data.end(), payload, payload + payloadSize);
    }

    std::vector<uint8_t> notePayload (float note, float velocity)
    {
        // The note takes the first four bytes and the velocity the last four.
        std::vector<uint8_t> payload (8);
        putFloat (payload.data(), note);
        putFloat (payload.data() + 4, velocity);
        return payload;
    }
}

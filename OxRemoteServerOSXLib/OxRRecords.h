#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

/*
    The fixed records that cross the library's interface, and its callback types.
    The records are plain bytes: their numbers are coded little-endian byte by byte,
    so their layout is the same for every compiler.
*/

/** Wakes whoever reads the library's events or a client's messages. */
typedef void (*OxRCallback) (void* userData);

/** An interface object as the servers and client objects store it: they never look inside. */
class OxR_BaseClass;

/** One event or message. Type 0 means there was none. */
struct OxRVOMessage
{
    static constexpr size_t dataCapacity = 8096;

    uint8_t typeBytes[4];
    uint8_t lengthBytes[4];
    uint8_t data[dataCapacity];

    uint32_t type() const noexcept { return get (typeBytes); }
    uint32_t length() const noexcept { return get (lengthBytes); }

    void setType (uint32_t value) noexcept { put (typeBytes, value); }
    void setLength (uint32_t value) noexcept { put (lengthBytes, value); }

    void clear() noexcept { std::memset (this, 0, sizeof (*this)); }

    /** Type, length and data; data beyond the record's capacity is cut off. */
    void set (uint32_t newType, const uint8_t* bytes, size_t size) noexcept
    {
        clear();
        size = bytes != nullptr ? (size < dataCapacity ? size : dataCapacity) : 0;
        setType (newType);
        setLength ((uint32_t) size);

        if (size > 0)
            std::memcpy (data, bytes, size);
    }

private:
    static uint32_t get (const uint8_t* p) noexcept
    {
        return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
    }

    static void put (uint8_t* p, uint32_t v) noexcept
    {
        p[0] = (uint8_t) v;
        p[1] = (uint8_t) (v >> 8);
        p[2] = (uint8_t) (v >> 16);
        p[3] = (uint8_t) (v >> 24);
    }
};

static_assert (sizeof (OxRVOMessage) == 8104, "OxRVOMessage is 8104 bytes");

/** What a client said about itself in its hello; texts are NUL-terminated. */
struct OxR_ClientDeviceInfo
{
    static constexpr size_t textCapacity = 80;

    char deviceName[textCapacity];
    char applicationName[textCapacity];
    char deviceModel[textCapacity];
    uint8_t remoteTypeBytes[4];

    uint32_t remoteType() const noexcept
    {
        return (uint32_t) remoteTypeBytes[0] | ((uint32_t) remoteTypeBytes[1] << 8)
             | ((uint32_t) remoteTypeBytes[2] << 16) | ((uint32_t) remoteTypeBytes[3] << 24);
    }

    void clear() noexcept { std::memset (this, 0, sizeof (*this)); }

    /** Texts are cut to 79 characters. */
    void set (std::string_view name, std::string_view application, std::string_view model, uint32_t type) noexcept
    {
        clear();
        copyText (deviceName, name);
        copyText (applicationName, application);
        copyText (deviceModel, model);

        for (int i = 0; i < 4; ++i)
            remoteTypeBytes[i] = (uint8_t) (type >> (8 * i));
    }

private:
    static void copyText (char* destination, std::string_view text) noexcept
    {
        const size_t size = text.size() < textCapacity - 1 ? text.size() : textCapacity - 1;
        if (size > 0)
            std::memcpy (destination, text.data(), size);

        destination[size] = 0;
    }
};

static_assert (sizeof (OxR_ClientDeviceInfo) == 244, "OxR_ClientDeviceInfo is 244 bytes");

/** Answers non-zero for a queued message that should be dropped. */
typedef uint32_t (*OxRMessageFilter) (void* userData, OxRVOMessage*& message);

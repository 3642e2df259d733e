#pragma once

#include "OxRCrossplatform.h"

#include <cstdint>
#include <deque>
#include <optional>

/** One server event: a value of 0 travels with length 0. */
struct OxRServerMessage
{
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t length = 0;
};

namespace oxr
{
    namespace ServerEvent
    {
        constexpr uint32_t clientRefused = 3;
        constexpr uint32_t clientConnected = 9;
        constexpr uint32_t otherServer = 14;
        constexpr uint32_t startFailed = 15;
        constexpr uint32_t clientGone = 16;
        constexpr uint32_t repeatedHellos = 20;
    }

    /** The manager's queue of server events with its lock (the event lock). Bounded, so that
        a host that stops reading cannot be made to run out of memory by datagrams. */
    class OxRServerEventQueue
    {
    public:
        static constexpr size_t capacity = 1024;

        /** Appends under the event lock; false (and nothing appended) when the queue is full. */
        bool post (const OxRServerMessage& event)
        {
            OxRScopedLock hold (eventLock);

            if (events.size() >= capacity)
                return false;

            events.push_back (event);
            return true;
        }

        bool post (uint32_t type, uint32_t value)
        {
            return post (OxRServerMessage { type, value, value != 0 ? 4u : 0u });
        }

        std::optional<OxRServerMessage> take()
        {
            OxRScopedLock hold (eventLock);

            if (events.empty())
                return std::nullopt;

            const auto event = events.front();
            events.pop_front();
            return event;
        }

        void clear()
        {
            OxRScopedLock hold (eventLock);
            events.clear();
        }

        size_t size()
        {
            OxRScopedLock hold (eventLock);
            return events.size();
        }

        OxRMutex& lock() noexcept { return eventLock; }

    private:
        OxRMutex eventLock;
        std::deque<OxRServerMessage> events;
    };
}

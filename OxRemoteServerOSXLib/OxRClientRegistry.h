#pragma once

#include "OxRemoteClientClass.h"

#include <memory>
#include <vector>

namespace oxr
{
    /** The manager's client objects in order of creation, the registry lock that guards them,
        and the count of ids handed out since the manager started. */
    struct OxRClientRegistry
    {
        OxRClientRegistry() { clients.reserve (maxClientId + 1); }

        OxRMutex lock;
        std::vector<std::unique_ptr<OxRemoteClientClass>> clients;
        uint8_t clientIdCounter = 0;

        /** Under the lock; null when no client object has the id. */
        OxRemoteClientClass* find (uint32_t clientId) const
        {
            for (const auto& client : clients)
                if (client->getClientId() == clientId)
                    return client.get();

            return nullptr;
        }
    };
}

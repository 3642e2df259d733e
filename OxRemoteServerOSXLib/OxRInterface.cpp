/*
 * Connects the host's interface objects to the server manager and its client objects. Reads pull
 * one entry from the manager or the client and copy it into a record that the interface object
 * owns and lends out. Two globals hold the single manager interface and its manager: creation
 * fills them, destroyObject empties them. Client interfaces are made on demand, kept in a table
 * indexed by client id, and deleted by stop.
 */
#include "OxRInterface.h"

#include "OxRemoteServerManager.h"

#include <atomic>

namespace
{
    std::atomic<OxR_ServerManagerI*> mainObject { nullptr };
    std::atomic<OxRemoteServerManager*> servManager { nullptr };
}

//==============================================================================
OxR_ClientClassI::OxR_ClientClassI (OxRemoteClientClass& clientToRead)
    : client (clientToRead), message (new OxRVOMessage())
{
    message->clear();
}

OxR_ClientClassI::~OxR_ClientClassI()
{
    delete message;
}

void OxR_ClientClassI::destroyObject()
{
    client.destroyTarget();
}

void OxR_ClientClassI::start()
{
    client.setCallbacksEnabled (true);
}

void OxR_ClientClassI::stop()
{
    client.setCallbacksEnabled (false);
}

bool OxR_ClientClassI::writeMessage (OxRVOMessage* record)
{
    if (record == nullptr)
        return false;

    // The length comes from the caller's record and may hold any number, so it is held to the size
    // of the data array: 9000 is sent as 8096.
    const auto length = record->length() < OxRVOMessage::dataCapacity ? record->length() : (uint32_t) OxRVOMessage::dataCapacity;
    return client.addToSendBuffer (record->type(), record->data, length);
}

void OxR_ClientClassI::readMessage (OxRVOMessage*& record)
{
    uint32_t type = 0, length = 0;
    const uint8_t* payload = nullptr;
    client.getFromReceiveBuffer (type, payload, length);

    // Type 0 stands for no message, whatever the other two results hold; the record is then zeroed
    // so that the previous message does not show through.
    if (type == 0)
        message->clear();
    else
        message->set (type, payload, length);

    record = message;
}

uint32_t OxR_ClientClassI::getClientDeviceInfo (OxR_ClientDeviceInfo& info)
{
    return client.getClientDeviceInfo (info);
}

void OxR_ClientClassI::setCallback (OxRCallback callback, void* userData)
{
    client.setCallback (callback, userData, this);
}

//==============================================================================
OxR_ServerManagerI::OxR_ServerManagerI (OxRCallback callback, void* userData, const oxr::OxRServerEnvironment& environment)
    : message (new OxRVOMessage()),
      manager (new OxRemoteServerManager (callback, userData, this, environment))
{
    message->clear();
}

OxR_ServerManagerI::~OxR_ServerManagerI()
{
    // The manager was given a pointer to this object, so it goes while the members still exist.
    delete manager;
    delete message;
}

void OxR_ServerManagerI::destroyObject()
{
    // Works on the registered object and deletes it, so the caller must not use its pointer
    // afterwards. With nothing registered the call does nothing.
    auto* object = mainObject.load();

    if (object == nullptr)
        return;

    object->stop();
    servManager = nullptr;
    delete object;
    // Cleared last: until the old object is gone, a new creation is refused and cannot be
    // registered beside it.
    mainObject = nullptr;
}

void OxR_ServerManagerI::start()
{
    manager->start();
    // Records that start was called, which is what lets stop do its work; no outcome of the
    // manager's start is looked at here.
    running = true;
}

void OxR_ServerManagerI::stop()
{
    // A second stop, or one without a start, ends here, which is why destroyObject can call stop
    // in any state.
    if (! running)
        return;

    // The manager's threads have ended when it returns: no callback can reach the table.
    manager->stop();

    std::lock_guard<std::mutex> hold (clientTableLock);

    for (auto*& client : clients)
    {
        delete client;
        // The empty slot makes createClientClass build a new interface for this id after a
        // restart, rather than return the deleted one.
        client = nullptr;
    }

    running = false;
}

void OxR_ServerManagerI::readMessage (OxRVOMessage*& record)
{
    uint32_t type = 0, length = 0;
    const uint8_t* value = nullptr;
    manager->readFromMessageBuffer (type, value, length);

    if (type == 0)
        message->clear();
    else
        message->set (type, value, value != nullptr ? length : 0);

    record = message;
}

uint32_t OxR_ServerManagerI::getClientDeviceInfo (uint32_t clientId, OxR_ClientDeviceInfo& info)
{
    auto& registry = manager->getRegistry();
    // Held until the info is filled, not just for the search, because the lock also guards the
    // client object being read.
    OxRScopedLock hold (registry.lock);

    if (auto* client = clientId >= 1 && clientId <= 15 ? registry.find (clientId) : nullptr)
        return client->getClientDeviceInfo (info);

    // The caller's struct is overwritten here too, so that it does not keep the details of an
    // earlier client.
    info.set ({}, {}, {}, 0);
    return 0;
}

OxR_ClientClassI* OxR_ServerManagerI::createClientClass (uint32_t clientId, OxRCallback callback, void* userData)
{
    // The table has 15 slots, so 14 is the last index; slot 0 stays empty because ids start at 1.
    if (clientId < 1 || clientId > 14)
        return nullptr;

    OxR_ClientClassI* client = nullptr;

    {
        std::lock_guard<std::mutex> hold (clientTableLock);
        client = clients[clientId];
    }

    if (client == nullptr)
    {
        // The registry lock is not held while the table's lock is: the receive thread takes
        // them the other way round when it calls in from a callback.
        auto* clientObject = manager->createClient (clientId);

        if (clientObject == nullptr)
            return nullptr;

        std::lock_guard<std::mutex> hold (clientTableLock);

        // Looked up again because the table was unlocked during the call to the manager: another
        // thread may have filled the slot. Its object is then kept, so that both callers share one
        // interface.
        if (clients[clientId] == nullptr)
            clients[clientId] = new OxR_ClientClassI (*clientObject);

        client = clients[clientId];
    }

    // Reached for an existing interface as well, so a repeated call hands over its new callback
    // and user data.
    client->setCallback (callback, userData);
    return client;
}

//==============================================================================
OxR_ServerManagerI* OxR_createServerManagerIn (OxRCallback callback, void* userData, const oxr::OxRServerEnvironment& environment)
{
    if (mainObject.load() != nullptr)
        return nullptr;

    auto* object = new OxR_ServerManagerI (callback, userData, environment);
    OxR_ServerManagerI* none = nullptr;

    // Two threads can both pass the first test. The swap lets one of them register; the other
    // deletes its own object, which was never started, and answers null.
    if (! mainObject.compare_exchange_strong (none, object))
    {
        delete object;
        return nullptr;
    }

    servManager = object->manager;
    return object;
}

extern "C" OxR_ServerManagerI* OxR_createServerManager (OxRCallback callback, void* userData)
{
    return OxR_createServerManagerIn (callback, userData, oxr::OxRServerEnvironment {});
}

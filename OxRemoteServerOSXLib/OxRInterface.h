#pragma once

#include "OxREnvironment.h"
#include "OxRRecords.h"

#include <atomic>
#include <mutex>

/*
    The remote-control library as the host sees it: one entry point that creates the
    server manager's interface, through which the host starts and stops the server and
    reads server events, and one client interface per connected client, through which
    it reads that client's messages.

    The interface classes keep the slot order of their virtual operations and have no
    destructor in their tables: they are destroyed through destroyObject.
*/

class OxRemoteServerManager;
class OxRemoteClientClass;

/** What the servers and client objects store of an interface object. */
class OxR_BaseClass
{
protected:
    OxR_BaseClass() = default;
    ~OxR_BaseClass() = default;
};

/** Reads one client's messages. Owned by the server manager interface's table. */
class OxR_ClientClassI final : public OxR_BaseClass
{
public:
    /** Stops calling the client callback; the object stays in the manager interface's table. */
    virtual void destroyObject();
    /** Both empty the client's receive queue. */
    virtual void start();
    virtual void stop();
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    /** Queues the record's data as one message of the record's type for the client. */
    virtual bool writeMessage (OxRVOMessage* message);
    /** Hands out the oldest message (type 0 when there is none); valid until the next read. */
    virtual void readMessage (OxRVOMessage*& message);
    virtual uint32_t getClientDeviceInfo (OxR_ClientDeviceInfo& info);
    virtual void beginMessageFilter (OxRMessageFilter) {}

    void setCallback (OxRCallback callback, void* userData);

private:
    friend class OxR_ServerManagerI;

    explicit OxR_ClientClassI (OxRemoteClientClass& client);
    ~OxR_ClientClassI();

    OxRemoteClientClass& client;
    OxRVOMessage* const message;
};

/** Starts and stops the server and reads its events. At most one exists at a time. */
class OxR_ServerManagerI final : public OxR_BaseClass
{
public:
    static constexpr int clientTableSize = 15;

    /** Stops and deletes the one interface object with its manager. */
    virtual void destroyObject();
    virtual void start();
    /** Stops the manager and deletes every client interface. */
    virtual void stop();
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    virtual bool writeMessage (OxRVOMessage*) { return false; }
    /** Hands out the oldest event (type 0 when there is none); valid until the next read. */
    virtual void readMessage (OxRVOMessage*& message);
    /** Empty texts and remote type 0 for a client that has not connected or does not exist. */
    virtual uint32_t getClientDeviceInfo (uint32_t clientId, OxR_ClientDeviceInfo& info);
    /** The interface of client 1..14 (the same object for the same id until stop), or null. */
    virtual OxR_ClientClassI* createClientClass (uint32_t clientId, OxRCallback callback, void* userData);

    bool isRunning() const noexcept { return running; }

    /** The manager behind the interface, for tests. */
    OxRemoteServerManager& getManager() noexcept { return *manager; }

private:
    friend OxR_ServerManagerI* OxR_createServerManagerIn (OxRCallback, void*, const oxr::OxRServerEnvironment&);

    OxR_ServerManagerI (OxRCallback callback, void* userData, const oxr::OxRServerEnvironment& environment);
    ~OxR_ServerManagerI();

    std::atomic<bool> running { false };
    std::mutex clientTableLock;
    OxR_ClientClassI* clients[clientTableSize] = {};
    OxRVOMessage* const message;
    OxRemoteServerManager* const manager;
};

/** Creates the one server manager interface with the given surroundings; null while one exists. */
OxR_ServerManagerI* OxR_createServerManagerIn (OxRCallback callback, void* userData, const oxr::OxRServerEnvironment& environment);

extern "C"
{
    /** Creates the one server manager interface, on every local address; null while one exists. */
    OxR_ServerManagerI* OxR_createServerManager (OxRCallback callback, void* userData);
}

/*
 * Runs the library over loopback sockets, with Host in the role of the program and test clients as
 * the devices. When a client connects, the library calls back with an event; Host reads it, opens
 * and starts an interface for that id, and later callbacks drain the client's notes into a map by
 * id. The callbacks run on the library's thread, so the tests poll with waitUntil and look at the
 * results under Host's lock. Only one manager can exist at a time, so each test has to destroy its
 * own before the next begins.
 */
#include "OxRemoteServerOSXLib/OxRInterface.h"
#include "OxRemoteServerOSXLib/OxRemoteServerManager.h"
#include "tests/support/RemoteTestClient.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace oxr;
using testsupport::RemoteTestClient;
using testsupport::waitUntil;

namespace
{
    OxRServerEnvironment loopbackEnvironment()
    {
        OxRServerEnvironment env;
        env.network = OxRNetworkSettings::loopback();
        env.network.bindPort = 0;
        env.network.announcePort = 0;
        return env;
    }

    /** The library as the host uses it: events open a client interface for every client
        that connects, and client callbacks read its notes, all on the library's thread. */
    class Host
    {
    public:
        struct Note
        {
            uint32_t type;
            float note, velocity;
        };

        // Only creates the manager; the fixture starts it later, once current is set. library
        // stays null if another manager exists.
        explicit Host (bool openClients = true) : opensClients (openClients)
        {
            library = OxR_createServerManagerIn (&Host::serverEvent, this, loopbackEnvironment());
        }

        // library is null when a test has already destroyed the manager itself. Otherwise it is
        // stopped before it is destroyed.
        ~Host()
        {
            if (library != nullptr)
            {
                library->stop();
                library->destroyObject();
            }
        }

        uint16_t port() { return library->getManager().getServer()->getReceivePort(); }

        static void serverEvent (void* host) { static_cast<Host*> (host)->readEvent(); }

        static void clientMessages (void* clientId)
        {
            // The context pointer is used up by the client id, so the Host has to be found through
            // the static pointer.
            auto* self = current;
            const auto id = (uint32_t) reinterpret_cast<uintptr_t> (clientId);

            if (auto* client = self->clients[id])
            {
                // Reads until the type is 0, which stands for an empty queue. One callback can
                // stand for several items, so reading a single message would leave the others
                // behind.
                for (;;)
                {
                    OxRVOMessage* message = nullptr;
                    client->readMessage (message);

                    if (message->type() == 0)
                        break;

                    std::lock_guard<std::mutex> hold (self->lock);
                    // The payload is two floats in a row: the note at byte 0 and the velocity at
                    // byte 4.
                    self->notes[id].push_back ({ message->type(), getFloat (message->data), getFloat (message->data + 4) });
                }
            }
        }

        void readEvent()
        {
            OxRVOMessage* event = nullptr;
            library->readMessage (event);

            // Held until the client is opened as well. A test that sees the event count under this
            // lock can therefore rely on the interface having been created.
            std::lock_guard<std::mutex> hold (lock);
            // An event may have no payload, as event 14 does; its value is then stored as 0.
            events.push_back ({ event->type(), event->length() >= 4 ? getU32 (event->data) : 0, event->length() });

            // Event 9 reports a connected client, with the id in the first byte. The check against
            // 15 keeps it inside the clients array.
            if (opensClients && event->type() == 9 && event->data[0] < 15)
            {
                const auto id = event->data[0];
                // Stored before start(), since clientMessages() looks the interface up in clients.
                // The id travels inside the pointer itself and is turned back into a number there.
                clients[id] = library->createClientClass (id, &Host::clientMessages, reinterpret_cast<void*> ((uintptr_t) id));

                if (clients[id] != nullptr)
                    clients[id]->start();
            }
        }

        // Needs the lock even to read: an id without notes gets an empty entry in the map.
        size_t notesOf (uint32_t id)
        {
            std::lock_guard<std::mutex> hold (lock);
            return notes[id].size();
        }

        static inline Host* current = nullptr;

        OxR_ServerManagerI* library = nullptr;
        const bool opensClients;
        std::mutex lock;
        std::vector<OxRServerMessage> events;
        // Indexed by client id. Ids run from 1 to 14, so slot 0 stays empty.
        OxR_ClientClassI* clients[15] = {};
        std::map<uint32_t, std::vector<Note>> notes;
    };

    class RemoteLibrary : public testing::Test
    {
    protected:
        void SetUp() override
        {
            host = std::make_unique<Host>();
            ASSERT_NE (host->library, nullptr);
            // Has to be set before start(), because a client callback uses it without a check.
            Host::current = host.get();
            host->library->start();
        }

        void TearDown() override
        {
            // The library stops inside this reset, so current is cleared only afterwards: a
            // callback that is still running finds its Host.
            host.reset();
            Host::current = nullptr;
        }

        std::unique_ptr<RemoteTestClient> connectClient (int addressSuffix)
        {
            auto client = std::make_unique<RemoteTestClient> ("127.0.0." + std::to_string (addressSuffix), host->port());
            EXPECT_TRUE (client->registerWithServer());
            EXPECT_TRUE (client->connect());
            return client;
        }

        std::unique_ptr<Host> host;
    };

    TEST_F (RemoteLibrary, OnlyOneManagerExistsAtATime)
    {
        EXPECT_EQ (OxR_createServerManager (nullptr, nullptr), nullptr);

        host->library->stop();
        host->library->destroyObject();
        // Keeps the destructor of Host from stopping and destroying the manager a second time.
        host->library = nullptr;

        auto* again = OxR_createServerManagerIn (nullptr, nullptr, loopbackEnvironment());
        ASSERT_NE (again, nullptr);
        again->destroyObject();
    }

    TEST_F (RemoteLibrary, ClientInterfacesExistForRegisteredIdsOnly)
    {
        auto* library = host->library;
        // 0 and 15 lie outside the range of ids; 3 is inside it, but no client has registered yet.
        EXPECT_EQ (library->createClientClass (0, nullptr, nullptr), nullptr);
        EXPECT_EQ (library->createClientClass (15, nullptr, nullptr), nullptr);
        EXPECT_EQ (library->createClientClass (3, nullptr, nullptr), nullptr);

        std::vector<std::unique_ptr<RemoteTestClient>> clients;

        // Three registrations hand out ids 1, 2 and 3. None of them connects, so Host opens
        // nothing and the test creates the interface itself.
        for (int i = 0; i < 3; ++i)
        {
            clients.push_back (std::make_unique<RemoteTestClient> ("127.0.0." + std::to_string (2 + i), host->port()));
            ASSERT_TRUE (clients.back()->registerWithServer());
        }

        auto* third = library->createClientClass (3, nullptr, nullptr);
        ASSERT_NE (third, nullptr);
        // Asking again returns the same interface and not a second one for the client.
        EXPECT_EQ (library->createClientClass (3, nullptr, nullptr), third);

        // Not connected yet: nothing of its hello is told.
        OxR_ClientDeviceInfo info;
        // Filled with junk first, to show that the call clears the whole answer even when it
        // returns 0.
        std::memset (&info, 'x', sizeof (info));
        EXPECT_EQ (library->getClientDeviceInfo (3, info), 0u);
        EXPECT_STREQ (info.deviceName, "");
        EXPECT_STREQ (info.applicationName, "");
        EXPECT_EQ (info.remoteType(), 0u);
        EXPECT_EQ (library->getClientDeviceInfo (9, info), 0u);
    }

    TEST (RemoteLibraryRecords, EventNineOfClientThreeReadsAsFourBytes)
    {
        auto* library = OxR_createServerManagerIn (nullptr, nullptr, loopbackEnvironment());
        ASSERT_NE (library, nullptr);

        // The manager is never started; the events are posted straight into its queue, so no
        // network or client is involved.
        auto& events = library->getManager().getEvents();
        events.post (9, 3);
        events.post (14, 0);

        OxRVOMessage* message = nullptr;
        library->readMessage (message);
        EXPECT_EQ (message->type(), 9u);
        EXPECT_EQ (message->length(), 4u);
        // The value 3 has its low byte first. The fifth byte lies past the length of 4 and is
        // still a readable zero, as is the first byte of the empty event below.
        EXPECT_EQ (std::vector<uint8_t> (message->data, message->data + 5), (std::vector<uint8_t> { 3, 0, 0, 0, 0 }));

        library->readMessage (message);
        EXPECT_EQ (message->type(), 14u);
        EXPECT_EQ (message->length(), 0u);
        EXPECT_EQ (message->data[0], 0);

        // An empty queue yields a message of type 0, not a null pointer.
        library->readMessage (message);
        EXPECT_EQ (message->type(), 0u);
        EXPECT_EQ (message->length(), 0u);

        library->destroyObject();
    }

    TEST_F (RemoteLibrary, ConnectedClientsAreOpenedAndTheirNotesRead)
    {
        std::vector<std::unique_ptr<RemoteTestClient>> clients;

        // The clients connect one after another, so they get ids 1, 2 and 3 in this order and the
        // third event belongs to client 3.
        for (int i = 0; i < 3; ++i)
            clients.push_back (connectClient (2 + i));

        ASSERT_TRUE (waitUntil ([&] { std::lock_guard<std::mutex> hold (host->lock); return host->events.size() == 3; }));
        {
            std::lock_guard<std::mutex> hold (host->lock);
            EXPECT_EQ (host->events[2].type, 9u);
            EXPECT_EQ (host->events[2].length, 4u);
            EXPECT_EQ (host->events[2].value, 3u);
        }

        OxR_ClientDeviceInfo info;
        EXPECT_EQ (host->library->getClientDeviceInfo (3, info), 1u);
        EXPECT_STREQ (info.deviceName, "Test Device");
        EXPECT_STREQ (info.applicationName, "Rackmere Tests");
        EXPECT_STREQ (info.deviceModel, "Loopback");

        ASSERT_TRUE (clients[2]->sendNote (true, 130.0f, 0.5f));
        ASSERT_TRUE (clients[2]->sendNote (false, 130.0f, 0.0f));
        ASSERT_TRUE (waitUntil ([&] { return host->notesOf (3) == 2; }));

        // notesOf() takes this same lock, which is not recursive, so it may not be called from
        // here on.
        std::lock_guard<std::mutex> hold (host->lock);
        EXPECT_EQ (host->notes[3][0].type, 41u);
        EXPECT_EQ (host->notes[3][0].note, 130.0f);
        EXPECT_EQ (host->notes[3][0].velocity, 0.5f);
        EXPECT_EQ (host->notes[3][1].type, 42u);
    }

    TEST_F (RemoteLibrary, IdsStartFromOneAgainAfterARestart)
    {
        auto first = connectClient (2);
        auto second = connectClient (3);
        EXPECT_EQ (second->clientId, 2);

        host->library->stop();
        // Stopping forgets the registered clients, so id 1 is no longer valid.
        EXPECT_EQ (host->library->createClientClass (1, nullptr, nullptr), nullptr);
        host->library->start();

        // The port is asked for again after the restart. This address had id 2 before; it gets 1
        // now, so nothing of the earlier registration is remembered.
        RemoteTestClient late ("127.0.0.3", host->port());
        ASSERT_TRUE (late.registerWithServer());
        EXPECT_EQ (late.clientId, 1);
    }

    // Fourteen clients play 2,000 notes between them at about 400 a second: every note comes
    // through once, in each client's order.
    TEST_F (RemoteLibrary, FourteenClientsPlayingAtOnceLoseNothing)
    {
        std::vector<std::unique_ptr<RemoteTestClient>> clients;

        for (int i = 0; i < 14; ++i)
            clients.push_back (connectClient (2 + i));

        // The notes start only when all fourteen interfaces have been opened.
        ASSERT_TRUE (waitUntil ([&] { std::lock_guard<std::mutex> hold (host->lock); return host->events.size() == 14; }));

        constexpr int totalNotes = 2000;
        const auto interval = std::chrono::microseconds (1000000 / 400);
        auto due = std::chrono::steady_clock::now();

        for (int i = 0; i < totalNotes; ++i)
        {
            auto& client = *clients[(size_t) (i % 14)];
            // The note is the round, at most 142 here, so it needs no wrapping and equals the
            // position in the client's list.
            ASSERT_TRUE (client.sendNote (true, (float) (i / 14), 1.0f));
            due += interval;
            std::this_thread::sleep_until (due);
        }

        ASSERT_TRUE (waitUntil ([&]
        {
            size_t received = 0;

            for (uint32_t id = 1; id <= 14; ++id)
                received += host->notesOf (id);

            // Accepts more than the total too, so that duplicates end the wait and then fail the
            // exact count per client below.
            return received >= totalNotes;
        }));

        std::lock_guard<std::mutex> hold (host->lock);

        for (uint32_t id = 1; id <= 14; ++id)
        {
            const auto& notes = host->notes[id];
            ASSERT_EQ (notes.size(), (size_t) (totalNotes / 14 + (id - 1 < totalNotes % 14 ? 1 : 0))) << id;

            for (size_t n = 0; n < notes.size(); ++n)
                ASSERT_EQ (notes[n].note, (float) n) << "client " << id;
        }
    }
}

// The test framework first: the X11 headers define names (None, Bool) that it uses.
#include <gtest/gtest.h>

// X error handling is declared through the framework's X11 headers: before its GUI header.
#include "tests/support/GuiTest.h"

#include "tests/shell/ShellTestKit.h"

#include "OxRemoteServerOSXLib/OxRInterface.h"
#include "OxRemoteServerOSXLib/OxRemoteServer.h"
#include "OxRemoteServerOSXLib/OxRemoteServerManager.h"
#include "Source/AudioBlockRenderer.h"
#include "audio/OxRemote/JUCEOxRemoteServer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/RemoteTestClient.h"
#include "tests/support/WaitUntil.h"

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

using testsupport::RemoteTestClient;
using testsupport::waitUntil;

namespace
{
    /** 127.0.0.1 on a free port, announced to itself. */
    oxr::OxRNetworkSettings loopbackOnFreePort()
    {
        auto settings = oxr::OxRNetworkSettings::loopback();
        // Port 0 leaves the choice to the system when the socket is bound, so the number exists
        // only once the server is running. Tests read it back with serverPort() and never assume
        // one.
        settings.bindPort = 0;
        settings.announcePort = 0;
        return settings;
    }

    // Asks the running server for the port it really listens on. The bridge must have a server
    // manager: the fixtures assert that in SetUp before a test gets here.
    uint16_t serverPort (JUCEOxRemoteServer& bridge)
    {
        return bridge.getServerManager()->getManager().getServer()->getReceivePort();
    }

    // Registers first and connects second, from 127.0.0.<suffix>, so that suffix 2 becomes
    // 127.0.0.2. Callers give each client its own suffix. A failure is recorded with EXPECT,
    // because ASSERT cannot be used in a function that returns a value; the client comes back
    // either way.
    std::unique_ptr<RemoteTestClient> connectedClient (JUCEOxRemoteServer& bridge, int addressSuffix)
    {
        auto client = std::make_unique<RemoteTestClient> ("127.0.0." + std::to_string (addressSuffix), serverPort (bridge));
        EXPECT_TRUE (client->registerWithServer());
        EXPECT_TRUE (client->connect());
        return client;
    }

    /** Sends one item of any type and payload in its own datagram. */
    bool sendItem (RemoteTestClient& client, uint32_t type, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> data;
        // Both tags are counted up before use, so each call sends a new item in a new datagram. A
        // repeated item tag would be dropped by the receiver as a duplicate.
        oxr::appendClientItem (data, (uint8_t) type, ++client.itemTag, payload.data(), payload.size());
        return client.send (oxr::DatagramType::clientMessages, data, ++client.clientTag);
    }

    /** Writes down every note it gets, with its own name, into a shared log. */
    struct RecordingListener : public JUCEOxRemoteServer::Listener
    {
        struct Note
        {
            std::string listener;
            int clientId;
            float note, velocity;
            bool on;
        };

        struct Log
        {
            // Guards notes: the callback appends while the test thread polls the size, so both
            // sides go through this lock.
            std::mutex lock;
            std::vector<Note> notes;

            size_t size()
            {
                std::lock_guard<std::mutex> hold (lock);
                return notes.size();
            }

            // Returns the notes by value, so a test can index them without holding the lock while
            // later notes are still coming in.
            std::vector<Note> copy()
            {
                std::lock_guard<std::mutex> hold (lock);
                return notes;
            }
        };

        RecordingListener (std::string nameToUse, Log& logToUse) : name (std::move (nameToUse)), log (logToUse) {}

        void oxRemoteNoteOnOrOff (int clientId, float note, float velocity, bool isNoteOn) override
        {
            std::lock_guard<std::mutex> hold (log.lock);
            log.notes.push_back ({ name, clientId, note, velocity, isNoteOn });
        }

        std::string name;
        // Held by reference and shared by several listeners, so the log must outlive them. The
        // fixtures declare it before their listeners for that reason.
        Log& log;
    };

    //==============================================================================
    class RemoteBridge : public testing::Test
    {
    protected:
        // The network override is a member and so already in place when getInstance() creates the
        // bridge here. The manager is null if another one exists in the process, and then no test
        // could receive anything.
        void SetUp() override
        {
            bridge = JUCEOxRemoteServer::getInstance();
            ASSERT_NE (bridge->getServerManager(), nullptr);
            bridge->addListener (&first);
        }

        // Runs even when an assertion in SetUp failed, and bridge is set by then. Deleting the
        // bridge must also clear the singleton, or the next test would be handed a dead instance;
        // the last check proves that it does.
        void TearDown() override
        {
            bridge->removeAllListeners();
            delete bridge;
            EXPECT_EQ (JUCEOxRemoteServer::getInstanceWithoutCreating(), nullptr);
        }

        // Declared first, so it is made before the bridge and undone after everything else in the
        // fixture.
        shelltest::ScopedRemoteNetwork network { loopbackOnFreePort() };
        JUCEOxRemoteServer* bridge = nullptr;
        RecordingListener::Log log;
        RecordingListener first { "first", log }, second { "second", log };
    };
}

// The note and velocity reach the listeners as the client sent them: limiting is the
// listener's business. A payload of 4 bytes has no velocity; other types are skipped.
TEST_F (RemoteBridge, NotesReachEveryListenerUnchangedInOrder)
{
    // Added after first, which is why each note is expected from "first" and then from "second".
    bridge->addListener (&second);
    bridge->addListener (&first);   // already there: still called once

    auto client = connectedClient (*bridge, 2);

    // 130 lies above the MIDI range of 0 to 127, so any clamping on the way would show up in the
    // comparison below.
    ASSERT_TRUE (client->sendNote (true, 130.0f, 0.5f));
    // Eight bytes are as long as a full note payload, so this item can only be told from a note by
    // its type.
    ASSERT_TRUE (sendItem (*client, oxr::MessageType::refresh, { 1, 2, 3, 4, 5, 6, 7, 8 }));
    ASSERT_TRUE (sendItem (*client, oxr::MessageType::noteOff, oxr::notePayload (64.0f, 0.0f)));

    std::vector<uint8_t> noteOnly = oxr::notePayload (62.0f, 0.75f);
    // Keeps the first float, the note number, and cuts off the velocity. The note is still
    // delivered, with a velocity of 0 in place of the 0.75.
    noteOnly.resize (4);
    ASSERT_TRUE (sendItem (*client, oxr::MessageType::noteOn, noteOnly));

    // Three notes for two listeners make six entries; the refresh adds none.
    ASSERT_TRUE (waitUntil ([&] { return log.size() >= 6; }));
    // The wait ends at the sixth entry. This pause gives a seventh, from a duplicate or the
    // refresh, time to arrive and fail the exact count.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const auto notes = log.copy();
    ASSERT_EQ (notes.size(), 6u);

    struct Expected { const char* listener; float note, velocity; bool on; };
    const Expected expected[] = { { "first", 130.0f, 0.5f, true },  { "second", 130.0f, 0.5f, true },
                                  { "first", 64.0f, 0.0f, false },  { "second", 64.0f, 0.0f, false },
                                  { "first", 62.0f, 0.0f, true },   { "second", 62.0f, 0.0f, true } };

    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_EQ (notes[i].listener, expected[i].listener) << i;
        // The first client to register with a new server gets id 1.
        EXPECT_EQ (notes[i].clientId, 1) << i;
        EXPECT_EQ (notes[i].note, expected[i].note) << i;
        EXPECT_EQ (notes[i].velocity, expected[i].velocity) << i;
        EXPECT_EQ (notes[i].on, expected[i].on) << i;
    }

    // A removed listener hears nothing more.
    bridge->removeListener (&second);
    // The six earlier entries plus one from the remaining listener make seven; an eighth would
    // mean that the removed listener was still called.
    ASSERT_TRUE (client->sendNote (false, 130.0f, 0.0f));
    ASSERT_TRUE (waitUntil ([&] { return log.size() >= 7; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (log.size(), 7u);
    EXPECT_EQ (log.copy().back().listener, "first");
}

// Notes sent before a connect are dropped by it; a second connect keeps the client open
// and the notes after it still arrive, once each.
TEST_F (RemoteBridge, AConnectDropsWhatWasQueuedAndASecondOneKeepsTheClient)
{
    // Built by hand and not with connectedClient(), because a note has to go out between
    // registering and connecting.
    RemoteTestClient client ("127.0.0.2", serverPort (*bridge));
    ASSERT_TRUE (client.registerWithServer());
    ASSERT_TRUE (client.sendNote (true, 50.0f, 1.0f));
    // Gives the early note time to be queued, so that the connect really has something to drop.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    ASSERT_TRUE (client.connect());
    ASSERT_TRUE (client.sendNote (true, 51.0f, 1.0f));
    // Note 51 must be delivered before the second connect goes out, since a connect drops what is
    // still waiting in the queue.
    ASSERT_TRUE (waitUntil ([&] { return log.size() >= 1; }));

    ASSERT_TRUE (client.connect());
    ASSERT_TRUE (client.sendNote (true, 52.0f, 1.0f));
    ASSERT_TRUE (waitUntil ([&] { return log.size() >= 2; }));
    std::this_thread::sleep_for (std::chrono::milliseconds (50));

    const auto notes = log.copy();
    // Exactly two: note 50 would be a third entry if the first connect had kept it, and a repeated
    // 51 or 52 would show as well.
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[0].note, 51.0f);
    EXPECT_EQ (notes[1].note, 52.0f);
}

TEST (RemoteBridgeWithoutLibrary, WorksWithoutAServerManager)
{
    shelltest::ScopedRemoteNetwork network { loopbackOnFreePort() };
    oxr::OxRServerEnvironment environment;
    environment.network = oxr::OxRNetworkSettings::off();
    // Takes the one place for a manager in this process, with its network off. The bridge created
    // next therefore cannot get a manager of its own.
    auto* other = OxR_createServerManagerIn (nullptr, nullptr, environment);
    ASSERT_NE (other, nullptr);

    auto* bridge = JUCEOxRemoteServer::getInstance();
    EXPECT_EQ (bridge->getServerManager(), nullptr);
    // A bridge without a manager is still the singleton; asking again must not create another one.
    EXPECT_EQ (JUCEOxRemoteServer::getInstance(), bridge);
    // Called directly, because no library is there to call it. It has to return without using the
    // null manager.
    bridge->serverManagerCallback();
    delete bridge;

    // Gives the place back, or every later test in this process that needs a manager would fail.
    other->destroyObject();
}

TEST (RemoteBridgeSwitches, ModesAndAddressesFromTheCommandLineAndEnvironment)
{
    // Parses a command line and an environment value given as plain text, so the real environment
    // plays no part. Tokens split at spaces, except inside double quotes. The result tests false
    // when a switch is refused.
    const auto read = [] (const char* commandLine, const char* environmentSwitch)
    {
        juce::StringArray tokens;
        tokens.addTokens (commandLine, " ", "\"");
        return JUCEOxRemoteServer::settingsFromSwitches (tokens, environmentSwitch);
    };

    // With no switches, remote control is on, listens on all interfaces and announces by
    // broadcast.
    const auto standard = read ("", "");
    ASSERT_TRUE (standard);
    EXPECT_TRUE (standard->enabled);
    EXPECT_EQ (standard->bindAddress, "0.0.0.0");
    EXPECT_EQ (standard->bindPort, 9050);
    EXPECT_EQ (standard->announceAddress, "255.255.255.255");

    EXPECT_FALSE (read ("", "off")->enabled);
    // The command line wins over the environment: loopback is chosen although the environment says
    // off.
    EXPECT_TRUE (read ("--remote=loopback", "off")->loopbackOnly);
    // An off that follows a loopback on the same command line leaves remote control disabled.
    EXPECT_FALSE (read ("--remote=loopback --remote=off", "")->enabled);

    // The announce address comes without a port and keeps the standard 9050; it does not take over
    // the 9100 given for the bind.
    const auto moved = read ("--remote-bind=10.1.2.3:9100 --remote-announce=10.1.2.255", "");
    ASSERT_TRUE (moved);
    EXPECT_EQ (moved->bindAddress, "10.1.2.3");
    EXPECT_EQ (moved->bindPort, 9100);
    EXPECT_EQ (moved->announceAddress, "10.1.2.255");
    EXPECT_EQ (moved->announcePort, 9050);

    // Each entry is refused as a whole: an unknown mode, a host name where a numeric address is
    // needed, a port one above the 16-bit maximum of 65535, an empty port, a port that is no
    // number, and loopback combined with an address outside it.
    for (const auto* refused : { "--remote=maybe", "--remote-bind=host.example", "--remote-bind=1.2.3.4:65536",
                                 "--remote-bind=1.2.3.4:", "--remote-announce=1.2.3.4:x",
                                 "--remote=loopback --remote-bind=10.0.0.1", "--remote=loopback --remote-announce=0.0.0.0" })
        EXPECT_FALSE (read (refused, "")) << refused;

    EXPECT_FALSE (read ("", "sometimes"));
    EXPECT_TRUE (JUCEOxRemoteServer::isSwitch ("--remote=off"));
    // A plug-in path is not taken for a switch, even with "remote" in its name.
    EXPECT_FALSE (JUCEOxRemoteServer::isSwitch ("/plugins/remote.vst3"));
}

//==============================================================================
namespace
{
    using testsupport::PumpedAudioDevice;

    /** The program's main component with a pumped device and remote control on loopback. */
    class RemoteIntoHost : public testsupport::GuiTest
    {
    protected:
        // The base class may skip the test, and main then stays null, which TearDown allows for.
        // Otherwise the main component has to be built first, because the device and the bridge
        // are looked up only after it exists.
        void SetUp() override
        {
            GuiTest::SetUp();
            if (IsSkipped())
                return;

            main = std::make_unique<MainComponent>();
            device = PumpedAudioDevice::current();
            ASSERT_NE (device, nullptr);
            ASSERT_NE (main->getRemoteBridge(), nullptr);
            ASSERT_NE (main->getRemoteBridge()->getServerManager(), nullptr);

            // Added after the main component: once this one has a note, so has the collector.
            main->getRemoteBridge()->addListener (&arrivals);
            // Renders one block before the test body starts, so the first pump in a test is not
            // the very first callback.
            device->pump (512);
        }

        // The main component is destroyed here and not with the members: those go in reverse
        // order, which would destroy arrivals and log while the bridge could still be running.
        void TearDown() override
        {
            if (main != nullptr)
                main->getRemoteBridge()->removeListener (&arrivals);
            main.reset();
        }

        /** Waits for the note to reach the collector, then renders one block. */
        void pumpWhenArrived (size_t notesSoFar)
        {
            // The count is the total since the test began, as the log is never cleared: a second
            // note waits for 2. When the wait fails, ASSERT leaves only this helper, so no block
            // is rendered, but the calling test carries on.
            ASSERT_TRUE (waitUntil ([&] { return log.size() >= notesSoFar; }));
            device->pump (512);
        }

        // These three overrides come before main, so they are in place while it is built and are
        // still there while it is destroyed.
        shelltest::ScopedSettingsFolder settings;
        shelltest::ScopedPumpedDeviceType pumpedType;
        shelltest::ScopedRemoteNetwork network { loopbackOnFreePort() };
        std::unique_ptr<MainComponent> main;
        PumpedAudioDevice* device = nullptr;
        RecordingListener::Log log;
        RecordingListener arrivals { "arrivals", log };
    };

    // Turns an event back into three MIDI bytes: 0x90 for on or 0x80 for off combined with the
    // channel, the pitch, and the matching velocity scaled to 0 to 127. A note-on at pitch 60 on
    // channel 0 starts with 0x90, 0x3c.
    std::vector<uint8_t> rawBytes (const VOXE::Event& e)
    {
        return { (uint8_t) ((e.isNoteOn() ? 0x90 : 0x80) | e.channel), (uint8_t) e.pitch,
                 (uint8_t) juce::roundToInt ((e.isNoteOn() ? e.onVelocity : e.offVelocity) * 127.0f) };
    }
}

TEST_F (RemoteIntoHost, ANoteFromATestClientPlaysInTheNextBlockOnRowZero)
{
    auto client = connectedClient (*main->getRemoteBridge(), 2);
    // One reference serves the whole test: each pump replaces the contents of the list, so it
    // shows the latest block only.
    const auto& list = main->getBlockRenderer().getInputEventList (0);

    ASSERT_TRUE (client->sendNote (true, 60.0f, 0.5f));
    pumpWhenArrived (1);
    ASSERT_EQ (list.getNumEvents(), 1u);
    // 0.5 times 127 is 63.5, between two steps; 0x3f is 63, so the lower one is expected.
    EXPECT_EQ (rawBytes (list.getEvent (0)), (std::vector<uint8_t> { 0x90, 0x3c, 0x3f }));

    ASSERT_TRUE (client->sendNote (false, 60.0f, 0.0f));
    pumpWhenArrived (2);
    ASSERT_EQ (list.getNumEvents(), 1u);
    EXPECT_FALSE (list.getEvent (0).isNoteOn());
    EXPECT_EQ (list.getEvent (0).pitch, 60);

    // A note that is not a number plays nothing; the note after it plays alone.
    ASSERT_TRUE (client->sendNote (true, std::numeric_limits<float>::quiet_NaN(), 0.5f));
    // The listener still hears the note that is not a number, so the log holds four notes by now:
    // two from before and these two. Only pitch 61 (0x3d) may become an event, at full velocity,
    // 0x7f.
    ASSERT_TRUE (client->sendNote (true, 61.0f, 1.0f));
    pumpWhenArrived (4);
    ASSERT_EQ (list.getNumEvents(), 1u);
    EXPECT_EQ (rawBytes (list.getEvent (0)), (std::vector<uint8_t> { 0x90, 0x3d, 0x7f }));

    // Nothing new has arrived, so this block must be empty; a note may not play twice.
    device->pump (512);
    EXPECT_EQ (list.getNumEvents(), 0u);
}

// Fourteen clients play 2,000 notes between them at about 400 a second while the device
// renders: every note reaches the host once, in each client's order, and the callback
// allocates nothing for them.
TEST_F (RemoteIntoHost, FourteenClientsPlayWhileTheCallbackAllocatesNothing)
{
    std::vector<std::unique_ptr<RemoteTestClient>> clients;

    for (int i = 0; i < 14; ++i)
        clients.push_back (connectedClient (*main->getRemoteBridge(), 2 + i));

    // Twenty blocks go by uncounted, so one-time allocations at the start stay out of the
    // measurement.
    for (int i = 0; i < 20; ++i)
        device->pump (512);

    constexpr int totalNotes = 2000;
    // Set by the sending thread and read by this one. A failed send is only noted here and checked
    // after the join.
    std::atomic<bool> sent { false }, sendFailed { false };

    std::thread players ([&]
    {
        // 1,000,000 / 400 is 2,500 microseconds between notes, about five seconds for all of them.
        // The due time moves by fixed steps, so a late wake-up does not slow the overall rate.
        const auto interval = std::chrono::microseconds (1000000 / 400);
        auto due = std::chrono::steady_clock::now();

        for (int i = 0; i < totalNotes; ++i)
        {
            // i % 14 picks the client and i / 14 is the round: even rounds send note-on, odd ones
            // note-off, and the round modulo 128 is the note. For i = 30 that is the client at
            // index 2 in round 2: note-on, note 2.
            if (! clients[(size_t) (i % 14)]->sendNote ((i / 14) % 2 == 0, (float) ((i / 14) % 128), 0.5f))
                sendFailed = true;
            due += interval;
            std::this_thread::sleep_until (due);
        }

        sent = true;
    });

    int64_t callbackAllocations = 0;
    size_t notesRendered = 0;
    // If a note gets lost, the loop ends after 30 seconds and the checks below report it; without
    // the limit it would run forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

    while ((! sent || log.size() < (size_t) totalNotes) && std::chrono::steady_clock::now() < deadline)
    {
        {
            // The scope closes right after the pump, so the test's own bookkeeping is not counted.
            AllocationCounter::Scope scope;
            device->pump (512);
            callbackAllocations += scope.allocations();
        }

        // Has to be added up after every pump, since the next one replaces the list.
        notesRendered += main->getBlockRenderer().getInputEventList (0).getNumEvents();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    players.join();
    // The last note may have been logged after the loop's final pump. The collector has it by
    // then, so one more block picks it up.
    device->pump (512);
    notesRendered += main->getBlockRenderer().getInputEventList (0).getNumEvents();

    EXPECT_FALSE (sendFailed);
    EXPECT_EQ (callbackAllocations, 0);
    EXPECT_EQ (notesRendered, (size_t) totalNotes);

    std::map<int, std::vector<float>> byClient;
    for (const auto& note : log.copy())
        byClient[note.clientId].push_back (note.note);

    // Ids run from 1 to 14 in the order of connecting, which the count per client below relies on.
    ASSERT_EQ (byClient.size(), 14u);

    for (const auto& [id, notes] : byClient)
    {
        // 2,000 is 14 times 142 plus 12, so clients 1 to 12 have 143 notes and clients 13 and 14
        // have 142.
        ASSERT_EQ (notes.size(), (size_t) (totalNotes / 14 + (id - 1 < totalNotes % 14 ? 1 : 0))) << id;

        // A client's n-th note carries n modulo 128, so 130 is followed by note 2. A lost,
        // repeated or swapped note breaks the sequence at that place.
        for (size_t n = 0; n < notes.size(); ++n)
            ASSERT_EQ (notes[n], (float) (n % 128)) << "client " << id;
    }
}

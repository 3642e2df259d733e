/*
 * Checks the path from a USB device event to the listeners of the notification centre. The centre
 * is a singleton that the fixture deletes after each test, so no listener carries over. A pipe
 * takes the place of the system's monitor: a test writes bytes, the message loop wakes the
 * watcher, and the watcher drains the pipe and broadcasts one text.
 */
#include "misc/ApplicationNotificationCenter.h"
#include "misc/USBDeviceAddOrRemoveWatcher.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    struct RecordingListener : ApplicationNotificationCenter::Listener
    {
        void applicationNotificationMessage (const juce::String& message) override  { messages.add (message); }
        juce::StringArray messages;
    };

    /** Stands for the udev monitor: a pipe, each byte one device event. */
    struct PipeSource : USBDeviceAddOrRemoveWatcher::EventSource
    {
        // When no pipe can be made both ends become -1, so later reads and writes fail instead of
        // touching some other descriptor.
        PipeSource()            { if (pipe (fds) != 0) fds[0] = fds[1] = -1; }
        ~PipeSource() override  { close (fds[0]); close (fds[1]); }

        int getFileDescriptor() const override  { return fds[0]; }

        int drainEvents() override
        {
            char bytes[64];
            // Takes up to 64 waiting events at once, so three bytes written together give one wake
            // that returns 3.
            const auto n = read (fds[0], bytes, sizeof (bytes));
            ++wakes;
            return n > 0 ? (int) n : 0;
        }

        void deviceEvents (int count)
        {
            for (int i = 0; i < count; ++i)
                ASSERT_EQ (write (fds[1], "e", 1), 1);
        }

        int fds[2];
        int wakes = 0;
    };

    class Notifications : public testing::Test
    {
    protected:
        void TearDown() override  { ApplicationNotificationCenter::deleteInstance(); }

        juce::ScopedJuceInitialiser_GUI framework;
        // Declared after the framework, so JUCE is running before the centre is created.
        ApplicationNotificationCenter& centre = *ApplicationNotificationCenter::getInstance();
    };
}

TEST_F (Notifications, EveryListenerHearsEachTextOnceUntilRemoved)
{
    RecordingListener twice, once, removed;
    centre.addListener (&twice);
    // Added twice on purpose: each text must still arrive once.
    centre.addListener (&twice);
    centre.addListener (&once);
    centre.addListener (&removed);
    centre.removeListener (&removed);

    centre.sendMessage ("DEVICE_ADDED_OR_REMOVED");
    centre.sendMessage ("anything else");

    const juce::StringArray expected { "DEVICE_ADDED_OR_REMOVED", "anything else" };
    EXPECT_EQ (twice.messages, expected);
    EXPECT_EQ (once.messages, expected);
    EXPECT_TRUE (removed.messages.isEmpty());
}

TEST_F (Notifications, ThreeDevicesInOneWakeGiveOneBroadcast)
{
    RecordingListener listener;
    centre.addListener (&listener);

    auto source = std::make_unique<PipeSource>();
    // Taken before the move, so the test can still write events and read the wake count.
    auto& pipeSource = *source;
    USBDeviceAddOrRemoveWatcher watcher (std::move (source));
    ASSERT_TRUE (watcher.install());

    pipeSource.deviceEvents (3);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return pipeSource.wakes > 0; }, 5000));
    // Gives a surplus second broadcast time to arrive before the messages are compared.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (listener.messages, juce::StringArray { "DEVICE_ADDED_OR_REMOVED" });

    watcher.uninstall();
    // After uninstall() nobody listens to the pipe, so this event must leave the count at 1.
    pipeSource.deviceEvents (1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (listener.messages.size(), 1);
    centre.removeListener (&listener);
}

TEST_F (Notifications, WithoutUdevInstallingIsHarmless)
{
    USBDeviceAddOrRemoveWatcher none (nullptr);
    EXPECT_FALSE (none.install());
    none.uninstall();

    // The system's monitor, where this machine has one; either way nothing breaks.
    USBDeviceAddOrRemoveWatcher system;
    system.install();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

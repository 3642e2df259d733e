/*
 * Turns USB plug and unplug events into one application-wide notice. On Linux, createUdevSource
 * loads libudev, opens a monitor and wraps it in an event source; the watcher owns its source, and
 * install registers the descriptor with JUCE's event loop. When the descriptor becomes readable,
 * handleWake empties the queue and sends the notice if a device was received. Where no source can
 * be made, createUdevSource gives null, and a watcher built with that returns false from install.
 */
#include "misc/USBDeviceAddOrRemoveWatcher.h"

#include "misc/ApplicationNotificationCenter.h"

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <poll.h>
#endif

namespace
{
#if JUCE_LINUX
    /** The few libudev calls the monitor needs, loaded at run time so that the program
        neither needs udev's headers to build nor udev to run. */
    struct UdevLibrary
    {
        void* handle = nullptr;
        void* (*udevNew)() = nullptr;
        void* (*udevUnref) (void*) = nullptr;
        void* (*monitorNewFromNetlink) (void*, const char*) = nullptr;
        int (*monitorFilterAddMatchSubsystemDevtype) (void*, const char*, const char*) = nullptr;
        int (*monitorEnableReceiving) (void*) = nullptr;
        int (*monitorGetFd) (void*) = nullptr;
        void* (*monitorReceiveDevice) (void*) = nullptr;
        void* (*monitorUnref) (void*) = nullptr;
        void* (*deviceUnref) (void*) = nullptr;

        static UdevLibrary* get()
        {
            // Both statics are initialised once, so a failed load is not retried, and its
            // half-filled table is never handed out.
            static UdevLibrary library;
            static const bool loaded = library.load();
            if (! loaded)
            {
                static bool logged = false;
                if (! std::exchange (logged, true))
                    juce::Logger::writeToLog ("USB hot-plug is not watched: libudev could not be loaded");
                return nullptr;
            }
            return &library;
        }

    private:
        template <typename Fn>
        bool resolve (Fn& function, const char* name)
        {
            // Fn is deduced from the member and nothing checks it against the library: the
            // member's declared signature must match the C function named here.
            function = reinterpret_cast<Fn> (dlsym (handle, name));
            return function != nullptr;
        }

        bool load()
        {
            // Loading stops at the first missing function, so a true result means that every
            // pointer can be called.
            handle = dlopen ("libudev.so.1", RTLD_NOW | RTLD_LOCAL);
            return handle != nullptr
                && resolve (udevNew, "udev_new")
                && resolve (udevUnref, "udev_unref")
                && resolve (monitorNewFromNetlink, "udev_monitor_new_from_netlink")
                && resolve (monitorFilterAddMatchSubsystemDevtype, "udev_monitor_filter_add_match_subsystem_devtype")
                && resolve (monitorEnableReceiving, "udev_monitor_enable_receiving")
                && resolve (monitorGetFd, "udev_monitor_get_fd")
                && resolve (monitorReceiveDevice, "udev_monitor_receive_device")
                && resolve (monitorUnref, "udev_monitor_unref")
                && resolve (deviceUnref, "udev_device_unref");
        }
    };

    class UdevSource : public USBDeviceAddOrRemoveWatcher::EventSource
    {
    public:
        // Takes over the references to the context and the monitor; the destructor gives both
        // back, the monitor first.
        UdevSource (UdevLibrary& lib, void* u, void* m) : library (lib), udev (u), monitor (m) {}

        ~UdevSource() override
        {
            library.monitorUnref (monitor);
            library.udevUnref (udev);
        }

        int getFileDescriptor() const override  { return library.monitorGetFd (monitor); }

        int drainEvents() override
        {
            int count = 0;
            // The zero timeout makes poll return at once, so an empty queue ends the loop without
            // waiting.
            pollfd descriptor { getFileDescriptor(), POLLIN, 0 };
            // Bounded: a storm of events must not hold the message thread forever.
            while (count < 4096 && poll (&descriptor, 1, 0) > 0 && (descriptor.revents & POLLIN) != 0)
            {
                auto* device = library.monitorReceiveDevice (monitor);
                if (device == nullptr)
                    break;
                // A received device is a reference the caller owns; without this each event would
                // leak one.
                library.deviceUnref (device);
                ++count;
            }
            return count;
        }

    private:
        UdevLibrary& library;
        void* udev;
        void* monitor;
    };
#endif
}

std::unique_ptr<USBDeviceAddOrRemoveWatcher::EventSource> USBDeviceAddOrRemoveWatcher::createUdevSource()
{
   #if JUCE_LINUX
    auto* library = UdevLibrary::get();
    if (library == nullptr)
        return nullptr;

    auto* udev = library->udevNew();
    if (udev == nullptr)
        return nullptr;

    // The name "udev" selects events sent after udev has processed the device, not the raw kernel
    // ones.
    auto* monitor = library->monitorNewFromNetlink (udev, "udev");
    // The filter goes in before receiving starts, so that other subsystems' events are kept out.
    // It matches whole devices, not their single interfaces. A null monitor skips the other two
    // calls.
    if (monitor == nullptr
        || library->monitorFilterAddMatchSubsystemDevtype (monitor, "usb", "usb_device") < 0
        || library->monitorEnableReceiving (monitor) < 0)
    {
        if (monitor != nullptr)
            library->monitorUnref (monitor);
        library->udevUnref (udev);
        juce::Logger::writeToLog ("USB hot-plug is not watched: no udev monitor");
        return nullptr;
    }

    return std::make_unique<UdevSource> (*library, udev, monitor);
   #else
    return nullptr;
   #endif
}

USBDeviceAddOrRemoveWatcher::USBDeviceAddOrRemoveWatcher (std::unique_ptr<EventSource> sourceToUse)
    : source (std::move (sourceToUse))
{
}

USBDeviceAddOrRemoveWatcher::~USBDeviceAddOrRemoveWatcher()
{
    // Members are destroyed only after this body, so the source can still name the descriptor to
    // unregister.
    uninstall();
}

bool USBDeviceAddOrRemoveWatcher::install()
{
    if (installed)
        return true;
    if (source == nullptr)
        return false;

   #if JUCE_LINUX
    // The callback holds a bare this, so it must be unregistered before the watcher goes.
    juce::LinuxEventLoop::registerFdCallback (source->getFileDescriptor(), [this] (int) { handleWake(); });
    installed = true;
   #endif
    return installed;
}

void USBDeviceAddOrRemoveWatcher::uninstall()
{
    if (! installed)
        return;

   #if JUCE_LINUX
    juce::LinuxEventLoop::unregisterFdCallback (source->getFileDescriptor());
   #endif
    installed = false;
}

void USBDeviceAddOrRemoveWatcher::handleWake()
{
    // The devices themselves do not matter: one notice per wake lets the selectors
    // re-read the lists once, however many devices a hub brought.
    if (source->drainEvents() > 0)
        ApplicationNotificationCenter::getInstance()->sendMessage (ApplicationNotificationCenter::deviceAddedOrRemoved);
}

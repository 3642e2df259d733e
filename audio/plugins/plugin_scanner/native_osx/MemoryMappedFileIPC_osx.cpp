#include "audio/plugins/plugin_scanner/native_osx/MemoryMappedFileIPC_osx.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** Each slot: the length word, then the message bytes. */
    constexpr size_t lengthWordSize = 4;
    constexpr size_t slotStride = lengthWordSize + MemoryMappedFileIPC::slotCapacity;

    static_assert (slotStride % alignof (uint32_t) == 0, "the second length word must be aligned for atomic access");

    /** The length word is the only thing the two processes synchronise on: the reader
        must see the bytes the writer copied before the length that announces them. */
    uint32_t loadLength (const unsigned char* slot) noexcept
    {
        return juce::ByteOrder::swapIfBigEndian (__atomic_load_n (reinterpret_cast<const uint32_t*> (slot), __ATOMIC_ACQUIRE));
    }

    void storeLength (unsigned char* slot, uint32_t length) noexcept
    {
        __atomic_store_n (reinterpret_cast<uint32_t*> (slot), juce::ByteOrder::swapIfBigEndian (length), __ATOMIC_RELEASE);
    }

    /** Makes the folder and any missing parents owner-only; folders that exist stay as
        they are. On failure errno tells why. */
    bool createOwnerOnlyFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return true;

        if (folder.exists() || folder == folder.getParentDirectory())
        {
            errno = ENOTDIR; // something else stands where the folder should be
            return false;
        }

        if (! createOwnerOnlyFolder (folder.getParentDirectory()))
            return false;

        return mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || (errno == EEXIST && folder.isDirectory());
    }

    /** A new owner-only file of fileSize zero bytes, written out rather than left sparse
        so that a full disk shows up here and not as a bus error in the middle of a copy.
        On any failure nothing is left behind, and errno tells why. */
    bool createZeroedFile (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();

        const int handle = open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (handle < 0)
            return false;

        bool written = false;
        int failure = ENOMEM;

        if (void* zeros = std::calloc ((size_t) MemoryMappedFileIPC::fileSize, 1))
        {
            const auto* bytes = static_cast<const char*> (zeros);
            auto remaining = (size_t) MemoryMappedFileIPC::fileSize;

            while (remaining > 0)
            {
                const auto done = ::write (handle, bytes, remaining);

                if (done < 0 && errno == EINTR)
                    continue;

                if (done <= 0)
                {
                    failure = done < 0 ? errno : ENOSPC;
                    break;
                }

                bytes += done;
                remaining -= (size_t) done;
            }

            written = (remaining == 0);
            std::free (zeros);
        }

        if (close (handle) != 0 && written)
        {
            failure = errno;
            written = false;
        }

        if (! written)
        {
            unlink (path.c_str());
            errno = failure;
        }

        return written;
    }

    juce::String describeErrno()
    {
        return juce::String (std::strerror (errno));
    }
}

MemoryMappedFileIPC::MemoryMappedFileIPC (bool isMaster, const juce::File& mailboxFile)
    : master (isMaster), file (mailboxFile)
{
    if (master)
    {
        if (file.existsAsFile() && file.getSize() == fileSize)
        {
            // Kept, but never readable by anyone else, whatever made it.
            chmod (file.getFullPathName().toRawUTF8(), 0600);
        }
        else
        {
            file.deleteFile();

            if (! createOwnerOnlyFolder (file.getParentDirectory()))
                error = "cannot create the folder " + file.getParentDirectory().getFullPathName() + ": " + describeErrno();
            else if (! createZeroedFile (file))
                error = "cannot create " + file.getFullPathName() + ": " + describeErrno();
        }
    }

    // The slave never creates or resizes the file: a missing or short one (left over by
    // something else) would otherwise be mapped past its end.
    if (file.existsAsFile() && file.getSize() >= fileSize)
    {
        mapping = std::make_unique<juce::MemoryMappedFile> (file, juce::MemoryMappedFile::readWrite);
        address = mapping->getData();
    }

    if (address == nullptr)
    {
        mapping.reset();

        if (error.isEmpty())
            error = "cannot map " + file.getFullPathName();

        // The log keeps it (the scanner has no display to show it on), and every
        // transfer fails quietly from here on, which the protocol sees as a dead peer.
        juce::Logger::writeToLog ("ERROR: blocks==0 (scanner mailbox: " + error + ")");
    }
    else
    {
        jassert (mapping->getSize() == (size_t) fileSize);
    }

    init();
}

MemoryMappedFileIPC::~MemoryMappedFileIPC()
{
    mapping.reset();
    address = nullptr;
    file.deleteFile();
}

void MemoryMappedFileIPC::init()
{
    if (! master || address == nullptr)
        return;

    const juce::ScopedLock sl (writeLock);
    std::memset (address, 0, mapping->getSize());
}

bool MemoryMappedFileIPC::write (const unsigned char* data, unsigned length, unsigned tries)
{
    if (address == nullptr || length > slotCapacity || tries == 0)
        return false;

    const juce::ScopedLock sl (writeLock);

    auto* slot = static_cast<unsigned char*> (address) + (master ? 0 : slotStride);

    while (loadLength (slot) != 0)
    {
        if (--tries == 0)
            return false;

        juce::Thread::sleep (1);
    }

    if (length > 0)
        std::memcpy (slot + lengthWordSize, data, length);

    storeLength (slot, length);
    return true;
}

unsigned MemoryMappedFileIPC::read (unsigned char* buffer, unsigned maximum)
{
    if (address == nullptr)
        return 0;

    auto* slot = static_cast<unsigned char*> (address) + (master ? slotStride : 0);

    const auto length = loadLength (slot);

    if (length == 0)
        return 0;

    const auto count = std::min ({ (unsigned) length, maximum, slotCapacity });

    if (count > 0)
        std::memcpy (buffer, slot + lengthWordSize, count);

    storeLength (slot, 0);
    return count;
}

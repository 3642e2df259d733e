#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/**
    The mailbox shared by the host and the scanner program: one memory-mapped file with
    one message slot in each direction. Each slot is a little-endian 32-bit length
    (0 = empty) followed by up to 1,000,000 message bytes. The writer of a slot only sets
    its length once the bytes are in (with release ordering); the reader only clears it
    once it has copied them (having read the length with acquire ordering).
*/
class MemoryMappedFileIPC
{
public:
    static constexpr unsigned slotCapacity = 1000000;
    static constexpr int64_t fileSize = 2 * (4 + (int64_t) slotCapacity);

    /** The master (host) side makes the file (and its folder) anew unless it exists with
        the right size, owner-only, and empties both slots. The slave (scanner) side maps
        the file as it finds it and never creates, resizes or clears it. When the file
        cannot be mapped, that is logged and every transfer fails quietly. */
    MemoryMappedFileIPC (bool master, const juce::File& file);
    /** Unmaps the file and deletes it (both sides do, so the file goes with either). */
    ~MemoryMappedFileIPC();

    /** Writes into the own outgoing slot, waiting (1 ms per try) while it is full. False
        without a mapping, for more than slotCapacity bytes, or when the tries run out:
        a full slot with 1 try fails at once, with 1000 tries after about a second, and
        0 tries never write. Writers within one process take turns. */
    bool write (const unsigned char* data, unsigned length, unsigned tries);

    /** Takes the incoming message, copying at most maximum bytes (the slot is emptied in
        any case); 0 when nothing is waiting. */
    unsigned read (unsigned char* buffer, unsigned maximum);

    /** The master side empties both slots. */
    void init();

    bool isMapped() const noexcept          { return address != nullptr; }

    /** Why the file is not mapped (a full disk, a folder that cannot be made...); empty when it is. */
    const juce::String& getError() const noexcept { return error; }
    const juce::File& getFile() const noexcept { return file; }

private:
    juce::CriticalSection writeLock;
    bool master;
    juce::File file;
    std::unique_ptr<juce::MemoryMappedFile> mapping;
    void* address = nullptr;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (MemoryMappedFileIPC)
};

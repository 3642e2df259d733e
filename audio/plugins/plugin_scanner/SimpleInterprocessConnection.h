#pragma once

#include "audio/plugins/plugin_scanner/native_osx/MemoryMappedFileIPC_osx.h"

#include <juce_core/juce_core.h>

#include <memory>

/**
    Text messages over the mailbox: UTF-8 with a terminating NUL, one message per slot.
    The host side is the "master", the scanner side the "slave".
*/
class SimpleInterprocessConnection
{
public:
    static constexpr size_t receiveBufferSize = 10000000;

    SimpleInterprocessConnection (bool master, const juce::File& mailboxFile);
    virtual ~SimpleInterprocessConnection();

    /** False when the slot stays full for all the tries (about 1 ms each) or the text is
        too long for a slot. */
    bool sendString (const juce::String& text, unsigned tries);

    /** The next message, or an empty string when nothing arrived or what arrived is
        not UTF-8. Exactly the bytes received are decoded. */
    juce::String receiveString();

    /** The host side empties both slots again. */
    void init();

    bool isConnected() const noexcept;

    /** Why the mailbox could not be opened; empty when it was. */
    juce::String getMailboxError() const;

private:
    std::unique_ptr<MemoryMappedFileIPC> mailbox;
    juce::HeapBlock<unsigned char> receiveBuffer;
    bool master;

    JUCE_DECLARE_NON_COPYABLE (SimpleInterprocessConnection)
};

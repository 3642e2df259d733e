#include "audio/plugins/plugin_scanner/SimpleInterprocessConnection.h"

#include "misc/Utf8.h"

SimpleInterprocessConnection::SimpleInterprocessConnection (bool isMaster, const juce::File& mailboxFile)
    : master (isMaster)
{
    receiveBuffer.allocate (receiveBufferSize, false);
    mailbox = std::make_unique<MemoryMappedFileIPC> (master, mailboxFile);
}

SimpleInterprocessConnection::~SimpleInterprocessConnection() = default;

bool SimpleInterprocessConnection::isConnected() const noexcept
{
    return receiveBuffer != nullptr && mailbox != nullptr && mailbox->isMapped();
}

juce::String SimpleInterprocessConnection::getMailboxError() const
{
    if (receiveBuffer == nullptr)
        return "out of memory";

    return mailbox != nullptr ? mailbox->getError() : juce::String();
}

bool SimpleInterprocessConnection::sendString (const juce::String& text, unsigned tries)
{
    if (receiveBuffer == nullptr || mailbox == nullptr)
        return false;

    // The terminating NUL travels with the text and counts in the slot's length.
    const auto length = text.getNumBytesAsUTF8() + 1;

    if (length > MemoryMappedFileIPC::slotCapacity)
        return false;

    return mailbox->write (reinterpret_cast<const unsigned char*> (text.toRawUTF8()), (unsigned) length, tries);
}

juce::String SimpleInterprocessConnection::receiveString()
{
    if (receiveBuffer == nullptr || mailbox == nullptr)
        return {};

    auto length = mailbox->read (receiveBuffer, (unsigned) receiveBufferSize);

    if (length == 0)
        return {};

    // Decode what arrived and no further: the buffer still holds older, longer messages
    // after it, and a peer that leaves the NUL out must not make them part of this one.
    if (receiveBuffer[length - 1] == 0)
        --length;

    // Bytes that are not UTF-8 are dropped, as if nothing had arrived.
    return stringFromUtf8 (reinterpret_cast<const char*> (receiveBuffer.get()), length).value_or (juce::String());
}

void SimpleInterprocessConnection::init()
{
    if (mailbox != nullptr)
        mailbox->init();
}

/*
 * Keeps the two-way traffic with one remote client. Incoming datagrams are unpacked into a receive
 * queue, which the reader empties one message at a time after a callback. Outgoing messages are
 * gathered into tagged datagrams, and the send tick repeats the oldest one until the acknowledged
 * tag reaches its tag. The tick sends only the datagram whose tag is one above the acknowledged
 * tag, so queue edits and tag counters must stay in step. Packing mode and the message filter both
 * rework the send queue under the same lock that guards the receive queue. Client callbacks run
 * outside that lock.
 */
#include "OxRemoteClientClass.h"

#include <algorithm>
#include <memory>

using namespace oxr;

namespace
{
    // The limit counts bytes; a shorter text is taken whole, and the result owns its characters,
    // so the caller's view may go away.
    std::string cut (std::string_view text, size_t limit)
    {
        return std::string (text.substr (0, limit));
    }
}

// The last packet time starts at the present, so a new client gets its full silence allowance
// before the tick treats it as silent.
OxRemoteClientClass::OxRemoteClientClass (OxRDatagramSender* sendSocketToUse, std::string_view clientAddress, unsigned clientPort,
                                          OxRCallback clientCallbackToUse, OxRCallback serverCallbackToUse,
                                          OxRServerEventQueue* eventsToUse, void* serverUserDataToUse,
                                          OxR_BaseClass* baseToUse, const OxRClock& clockToUse)
    : clientCallback (clientCallbackToUse),
      base (baseToUse),
      serverCallback (serverCallbackToUse),
      serverUserData (serverUserDataToUse),
      events (eventsToUse),
      sendSocket (sendSocketToUse),
      clock (clockToUse),
      lastPacketTime (clockToUse.nowSeconds()),
      port (clientPort)
{
    setIpAdress (clientAddress);
    // Room for a full datagram up front: the packing buffer is only ever cleared, so it keeps this
    // capacity between flushes.
    packingBuffer.reserve (maxDataSize);
    std::fill (std::begin (readBuffer), std::end (readBuffer), 0);
}

//==============================================================================
void OxRemoteClientClass::setIpAdress (std::string_view text)
{
    OxRScopedLock hold (lock);
    address = cut (text, 16);
    // Text that does not parse gives 0, which sendTo takes as no destination. The number is stored
    // apart from the text so that sending needs no parsing.
    addressValue = parseIPv4 (address).value_or (0);
}

std::string OxRemoteClientClass::getIpAdress() const
{
    OxRScopedLock hold (lock);
    return address;
}

void OxRemoteClientClass::setClientDeviceName (std::string_view text)
{
    OxRScopedLock hold (lock);
    deviceName = cut (text, nameLimit);
}

void OxRemoteClientClass::setClientAppName (std::string_view text)
{
    OxRScopedLock hold (lock);
    applicationName = cut (text, nameLimit);
}

void OxRemoteClientClass::setClientDeviceModel (std::string_view text)
{
    OxRScopedLock hold (lock);
    deviceModel = cut (text, nameLimit);
}

std::string OxRemoteClientClass::getClientDeviceName() const
{
    OxRScopedLock hold (lock);
    return connected ? deviceName : std::string();
}

std::string OxRemoteClientClass::getClientAppName() const
{
    OxRScopedLock hold (lock);
    return connected ? applicationName : std::string();
}

std::string OxRemoteClientClass::getClientDeviceModel() const
{
    OxRScopedLock hold (lock);
    return connected ? deviceModel : std::string();
}

uint32_t OxRemoteClientClass::getClientDeviceInfo (OxR_ClientDeviceInfo& info) const
{
    // No lock is taken here because each text getter takes it for itself. For a client that is not
    // connected the record is filled with empty texts and type 0.
    info.set (getClientDeviceName(), getClientAppName(), getClientDeviceModel(), getClientRemoteType());
    return info.remoteType();
}

void OxRemoteClientClass::setClientTimedOut() noexcept
{
    timedOut = true;
    connected = false;
}

//==============================================================================
void OxRemoteClientClass::resetCurrentServerTag()
{
    OxRScopedLock hold (lock);
    // The pair belongs together: with tag 1 acknowledged the tick expects tag 2, the very tag the
    // next queued datagram gets. With 0 acknowledged it would expect 1 and hold that datagram
    // back.
    nextServerTag = 2;
    acknowledgedServerTag = 1;
}

void OxRemoteClientClass::cleanSendBuffer()
{
    OxRScopedLock hold (lock);
    sendQueue.clear();
}

void OxRemoteClientClass::cleanReceiveBuffer()
{
    OxRScopedLock hold (lock);
    // Goes with the restart at tag 2: a tag in flight left at 9, say, would make new datagrams 2
    // to 9 look already sent, and they would take no further items.
    tagInFlight = 1;
    // Lets the client number its items from 1 again. Tag 0 is never accepted, since an item must
    // be above this value.
    highestItemTag = 0;
    receiveQueue.clear();
    receiveQueueBytes = 0;
    sendQueue.clear();
}

void OxRemoteClientClass::setCallbacksEnabled (bool)
{
    OxRScopedLock hold (lock);
    receiveQueue.clear();
    receiveQueueBytes = 0;
}

void OxRemoteClientClass::setCallback (OxRCallback callback, void* userData, OxR_BaseClass* newBase)
{
    // User data is stored before the callback, so a newly set callback does not run with the
    // previous one's data.
    clientUserData = userData;
    base = newBase;

    if (callback != nullptr)
        clientCallback = callback;
}

void OxRemoteClientClass::callClientCallback()
{
    // The pointer is read once into a local, so destroyTarget on another thread cannot make it
    // null between the test and the call.
    if (auto callback = clientCallback.load())
        callback (clientUserData.load());
}

//==============================================================================
bool OxRemoteClientClass::appendToReceiveQueue (uint32_t type, const uint8_t* payload, size_t size)
{
    // The message limit is needed beside the byte limit because empty payloads add no bytes. The
    // byte limit may be reached exactly: with 262000 bytes waiting, 144 more are accepted and 145
    // are refused.
    if (receiveQueue.size() >= receiveQueueMessageLimit || receiveQueueBytes + size > receiveQueueByteLimit)
        return false;

    receiveQueue.push_back ({ type, std::vector<uint8_t> (payload, payload + size) });
    receiveQueueBytes += size;
    return true;
}

void OxRemoteClientClass::addToReceiveBuffer (const OxRClientPacket& packet)
{
    if (packet.type == DatagramType::midiRecords)
    {
        // Only the first record's tag is used, and nothing is queued. The tag shares one counter
        // with the client items, so it also decides which later items count as duplicates.
        if (packet.dataSize >= midiRecordSize)
        {
            const auto record = readMidiRecord (packet.data);

            if (record.itemTag > highestItemTag)
                highestItemTag = record.itemTag;
        }

        return;
    }

    if (packet.type != DatagramType::clientMessages)
        return;

    bool appended = false;

    {
        OxRScopedLock hold (lock);

        // Items count once, in increasing tag order: one that was overtaken is a duplicate.
        forEachClientItem (packet.data, packet.dataSize,
                           [&] (uint32_t type, uint32_t tag, const uint8_t* payload, size_t size)
                           {
                               // With 4 as the highest tag, items tagged 5, 7, 6 give two
                               // messages: 5 and 7 are taken, 6 is skipped.
                               if (tag <= highestItemTag)
                                   return;

                               // Raised before the append and whatever its outcome, so an item
                               // refused by a full queue is not taken if it comes again.
                               highestItemTag = tag;
                               // The append stands first in the expression on purpose: the other
                               // way round, one success would short-circuit the calls for all
                               // later items.
                               appended = appendToReceiveQueue (type, payload, size) || appended;
                           });
    }

    // Called after the lock is released, so the reader can fetch messages from within the
    // callback. One call may stand for several messages, so a reader has to keep reading until the
    // queue is empty.
    if (appended)
        callClientCallback();
}

void OxRemoteClientClass::getFromReceiveBuffer (uint32_t& type, const uint8_t*& payload, uint32_t& length)
{
    OxRScopedLock hold (lock);

    // The null payload is the sure sign of an empty queue: a real message may have length 0, but
    // its payload still points at the read buffer.
    if (receiveQueue.empty())
    {
        type = 0;
        payload = nullptr;
        length = 0;
        return;
    }

    const auto message = std::move (receiveQueue.front());
    receiveQueue.pop_front();
    receiveQueueBytes -= message.payload.size();

    // The largest client item payload, 8079 bytes, is below the buffer's 8086, so such a message
    // is not shortened.
    const size_t size = std::min (message.payload.size(), readBufferSize);
    // Clears what the previous message left, so the bytes after a shorter payload are zero.
    std::fill (std::begin (readBuffer), std::end (readBuffer), 0);
    std::copy_n (message.payload.begin(), size, readBuffer);

    type = message.type;
    payload = readBuffer;
    length = (uint32_t) size;
}

size_t OxRemoteClientClass::getReceiveQueueSize() const
{
    OxRScopedLock hold (lock);
    return receiveQueue.size();
}

size_t OxRemoteClientClass::getReceiveQueueBytes() const
{
    OxRScopedLock hold (lock);
    return receiveQueueBytes;
}

size_t OxRemoteClientClass::getSendQueueSize() const
{
    OxRScopedLock hold (lock);
    return sendQueue.size();
}

std::vector<OxRemoteClientClass::QueuedDatagram> OxRemoteClientClass::getSendQueue() const
{
    OxRScopedLock hold (lock);
    return { sendQueue.begin(), sendQueue.end() };
}

void OxRemoteClientClass::sendCallback (uint8_t type, uint8_t value)
{
    const uint8_t payload[4] = { 0, 0, 0, value };

    {
        OxRScopedLock hold (lock);
        // A full queue drops the message, but the callback below still runs and gives the reader a
        // chance to drain it.
        appendToReceiveQueue (type, payload, sizeof (payload));
    }

    if (clientCallback.load() != nullptr)
        callClientCallback();
    else if (! toldNoReader.exchange (true))   // once: a client could make it say so a thousand times a second
        oxrDiagnostic ("Remote control: a client message waits for a reader");
}

void OxRemoteClientClass::sendServerCallback (uint32_t type, uint32_t value)
{
    // Posted before the callback, so a server callback that looks at the events finds this one
    // there.
    if (events != nullptr)
        events->post (OxRServerMessage { type, value, 4 });

    if (serverCallback != nullptr)
        serverCallback (serverUserData);
}

//==============================================================================
void OxRemoteClientClass::queueNewDatagram (std::vector<uint8_t> data, uint32_t discardId)
{
    QueuedDatagram datagram;
    // Tags are handed out one by one in queue order, which lets the tick match the front of the
    // queue against the acknowledged tag plus one.
    datagram.serverTag = nextServerTag++;
    datagram.discardId = discardId;
    datagram.data = std::move (data);
    sendQueue.push_back (std::move (datagram));
}

void OxRemoteClientClass::flushPackingBuffer()
{
    // The buffer is passed as a copy, which leaves its reserved capacity in place. When the send
    // queue is full the packed items are dropped, so addToSendBuffer checks for room before it
    // flushes.
    if (sendQueue.size() < sendQueueLimit)
        queueNewDatagram (packingBuffer, packingDiscardId);

    packingBuffer.clear();
}

bool OxRemoteClientClass::addToSendBuffer (uint32_t messageType, const void* payload, uint32_t length)
{
    // The upper limit of 8083 bytes plus the 3-byte item header makes exactly the 8086 data bytes
    // one datagram can hold.
    if (length == 0 || length > maxServerItemPayload || payload == nullptr)
        return false;

    std::vector<uint8_t> item;
    item.reserve (serverItemHeaderSize + length);
    appendServerItem (item, (uint8_t) messageType, static_cast<const uint8_t*> (payload), length);

    OxRScopedLock hold (lock);

    if (packing)
    {
        // An item is never split: with 8000 bytes packed, an item of 100 bytes first sends the
        // buffer to the queue and then starts a new one. An empty buffer takes even the largest
        // item, so no empty datagram is queued here.
        if (packingBuffer.size() + item.size() > maxDataSize)
        {
            if (sendQueue.size() >= sendQueueLimit)
                return false;

            flushPackingBuffer();
        }

        packingBuffer.insert (packingBuffer.end(), item.begin(), item.end());
        return true;
    }

    // A datagram that has not gone out yet takes more items while they fit.
    if (! sendQueue.empty())
    {
        auto& newest = sendQueue.back();

        // A datagram at or below the tag in flight may already have reached the client, which
        // would acknowledge it without seeing items added later. With 5 in flight, datagram 6
        // still takes items up to 8075 bytes in total; 5 does not.
        if (newest.serverTag > tagInFlight && newest.type == DatagramType::serverMessages
             && newest.data.size() + item.size() <= maxMergedDataSize)
        {
            newest.data.insert (newest.data.end(), item.begin(), item.end());
            return true;
        }
    }

    if (sendQueue.size() >= sendQueueLimit)
        return false;

    queueNewDatagram (std::move (item), 0);
    return true;
}

void OxRemoteClientClass::sendTo (const OxRServerPacket& packet)
{
    // The result of the send is not looked at: a datagram that gets lost goes out again on a later
    // tick, as long as it is unacknowledged.
    const auto value = addressValue.load();

    if (sendSocket != nullptr && value != 0)
        sendSocket->sendDatagram ({ value, (uint16_t) port.load() }, packet.bytes(), packet.size());
}

void OxRemoteClientClass::sendServerDataAndResponsePacket()
{
    // Times are whole seconds: with the last packet at 100, the client is still served at 102 and
    // counts as silent from 103.
    if (clock.nowSeconds() > lastPacketTime.load() + silenceLimitSeconds)
    {
        // The exchange empties the queue only on the tick that finds the flag unset, not on every
        // silent tick. It happens before the lock is taken below, because cleanSendBuffer takes it
        // too.
        if (! timedOut.exchange (true))
            cleanSendBuffer();

        return;
    }

    timedOut = false;

    OxRScopedLock hold (lock);

    // While packing, queued datagrams are held back and only keep-alives go out, so the tag in
    // flight stays put until packing ends. A keep-alive carries server tag 0 and uses up no
    // number; its data tells the client the highest item tag received.
    if (sendQueue.empty() || packing)
    {
        uint8_t itemTag[4];
        putU32 (itemTag, highestItemTag);
        sendTo (OxRServerPacket (0, lastReceivedClientTag, DatagramType::keepAlive, itemTag, sizeof (itemTag)));
        return;
    }

    const auto& oldest = sendQueue.front();
    // Widened to 64 bits so that an acknowledged tag of 0xFFFFFFFF does not wrap to an expected
    // tag of 0.
    const uint64_t expected = (uint64_t) acknowledgedServerTag.load() + 1;

    // With 4 acknowledged, datagram 5 is sent on every tick. Once 5 is acknowledged, one tick
    // removes it and sends nothing, and the next tick sends 6.
    if (oldest.serverTag == expected)
    {
        tagInFlight = oldest.serverTag;
        sendTo (OxRServerPacket (oldest.serverTag, lastReceivedClientTag, oldest.type, oldest.data.data(), oldest.data.size()));
    }
    else if (oldest.serverTag < expected)
    {
        sendQueue.pop_front();   // acknowledged
    }
}

//==============================================================================
void OxRemoteClientClass::beginPackingMode (uint32_t discardId)
{
    OxRScopedLock hold (lock);

    // Packing does not nest: a second begin keeps the first discard id, and the first end closes
    // the mode.
    if (packing)
        return;

    packing = true;
    packingDiscardId = discardId;
    // Packed datagrams continue right after the one last sent: with 5 in flight the first becomes
    // 6. This relies on nothing else waiting in the queue behind the tag in flight.
    nextServerTag = tagInFlight + 1;
    packingBuffer.clear();
}

void OxRemoteClientClass::endPackingMode()
{
    OxRScopedLock hold (lock);

    if (! packing)
        return;

    if (! packingBuffer.empty())
        flushPackingBuffer();

    packingDiscardId = 0;
    packing = false;
}

void OxRemoteClientClass::clearDiscardableMessages()
{
    OxRScopedLock hold (lock);

    // The id is nonzero only between begin and end of packing, and only if begin was given one; at
    // other times nothing is removed. Items still in the packing buffer are left alone.
    if (packingDiscardId == 0)
        return;

    for (auto it = sendQueue.begin(); it != sendQueue.end();)
    {
        if (it->discardId == packingDiscardId)
        {
            it = sendQueue.erase (it);
            // Gives the tag back so numbering has no gap: if 6 and 7 are removed and the next tag
            // was 8, it is 6 again. This holds only when the removed datagrams are the newest in
            // the queue.
            --nextServerTag;
        }
        else
        {
            ++it;
        }
    }
}

void OxRemoteClientClass::beginMessageFilter (OxRMessageFilter filter, void* userData)
{
    if (filter == nullptr)
        return;

    OxRScopedLock hold (lock);

    // One record is reused for all messages and freed at the end, so a filter must not keep the
    // pointer. The filter runs under the lock; 0 keeps a message, anything else drops it.
    auto record = std::make_unique<OxRVOMessage>();
    auto keeps = [&] (uint32_t type, const uint8_t* bytes, size_t size)
    {
        record->set (type, bytes, size);
        OxRVOMessage* message = record.get();
        return filter (userData, message) == 0;
    };

    std::deque<QueuedDatagram> kept;
    std::vector<uint8_t> items;

    auto flushItems = [&]
    {
        // The tag 0 is a placeholder until the renumbering below. The discard id becomes 0 as
        // well, so rebuilt datagrams are no longer discardable.
        if (! items.empty())
            kept.push_back ({ 0, 0, DatagramType::serverMessages, std::exchange (items, {}) });
    };

    for (const auto& datagram : sendQueue)
    {
        if (datagram.type == DatagramType::clientMessages)
        {
            if (keeps (datagram.type, datagram.data.data(), datagram.data.size()))
            {
                // Items collected so far go first, otherwise this datagram would overtake messages
                // queued before it.
                flushItems();
                kept.push_back (datagram);
            }

            continue;
        }

        forEachServerItem (datagram.data.data(), datagram.data.size(),
                           [&] (uint32_t type, const uint8_t* payload, size_t size)
                           {
                               if (! keeps (type, payload, size))
                                   return;

                               // Survivors of neighbouring datagrams are joined up to the merge
                               // limit. A single item above that limit finds the list emptied and
                               // travels alone.
                               if (items.size() + serverItemHeaderSize + size > maxMergedDataSize)
                                   flushItems();

                               appendServerItem (items, (uint8_t) type, payload, size);
                           });
    }

    flushItems();

    // What is left is numbered again from the first tag the client has not acknowledged.
    nextServerTag = acknowledgedServerTag + 1;

    for (auto& datagram : kept)
        datagram.serverTag = nextServerTag++;

    // Replaced only now, because the payloads given to the filter point into the old queue's data.
    // With 4 acknowledged and three datagrams kept, they carry 5, 6 and 7, and the next tag is 8.
    sendQueue = std::move (kept);
}

//==============================================================================
uint32_t ULEB128ToUlong (const uint8_t* bytes, size_t size, size_t& used)
{
    // Five groups of 7 bits make 35, more than 32 bits hold, so the sum is kept in 64 bits and
    // checked before it is narrowed.
    uint64_t value = 0;
    used = 0;

    for (size_t i = 0; i < size && i < 5; ++i)
    {
        // The lowest group comes first: 0xAC 0x02 gives 44 + 2 * 128 = 300 with used at 2.
        value |= (uint64_t) (bytes[i] & 0x7F) << (7 * i);

        if ((bytes[i] & 0x80) == 0)
        {
            if (value > 0xFFFFFFFFu)
                return 0;

            used = i + 1;
            return (uint32_t) value;
        }
    }

    // The result 0 alone does not mean failure, since a single zero byte decodes to 0 with used at
    // 1; callers have to test used.
    return 0;
}

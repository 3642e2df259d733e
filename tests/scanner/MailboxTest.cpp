/*
 * Exercises a mailbox kept in a memory-mapped file, through which a host and a scanner pass
 * messages in two slots, one for each direction. The first tests hold both ends in one process and
 * check transfer, limits, waiting, and how the file is made and removed; the later ones start the
 * peer program and check long conversations, crashes and process endings. The host end has to be
 * opened first, because it makes the file that the scanner end merely opens. Each test works in a
 * temporary folder of its own, which is deleted afterwards.
 */
#include "audio/plugins/plugin_scanner/SimpleInterprocessConnection.h"
#include "audio/plugins/plugin_scanner/native_osx/MemoryMappedFileIPC_osx.h"
#include "audio/plugins/plugin_scanner/native_osx/native_osx.h"
#include "tests/support/CapturingLogger.h"
#include "tests/support/ScopedFileSizeLimit.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr auto slotCapacity = MemoryMappedFileIPC::slotCapacity;

    // Keeps the nine permission bits, so a regular file of mode 0100600 gives 0600. A file that
    // cannot be examined gives -1, which matches no expected mode.
    int permissionsOf (const juce::File& file)
    {
        struct stat info {};
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    // An unreadable file counts as a failure, but an empty one would pass, so callers have to
    // check the size separately.
    bool holdsOnlyZeros (const juce::File& file)
    {
        juce::MemoryBlock contents;

        if (! file.loadFileAsData (contents))
            return false;

        for (size_t i = 0; i < contents.getSize(); ++i)
            if (contents[i] != 0)
                return false;

        return true;
    }

    // The ASSERT macros return from the function they stand in. A failure here is recorded, but
    // the calling test carries on.
    void writeFileOfSize (const juce::File& file, int64_t size, uint8_t fill)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        juce::MemoryBlock contents ((size_t) size);
        contents.fillWith (fill);
        ASSERT_TRUE (file.replaceWithData (contents.getData(), contents.getSize()));
        ASSERT_EQ (file.getSize(), size);
    }

    /** Keeps reading until something arrives or the time is up. */
    juce::String receiveWithin (SimpleInterprocessConnection& connection, int milliseconds = 5000)
    {
        const auto giveUpAt = Clock::now() + std::chrono::milliseconds (milliseconds);

        for (;;)
        {
            auto message = connection.receiveString();

            // The deadline is looked at after a read, so at least one read happens even with no
            // time allowed. An empty result means the time ran out, which is why callers must not
            // wait for an empty message.
            if (message.isNotEmpty() || Clock::now() > giveUpAt)
                return message;

            std::this_thread::yield();
        }
    }

    // Keeps failure output readable, since messages can be close to a slot in size.
    juce::String head (const juce::String& text)
    {
        return text.length() > 80 ? text.substring (0, 80) + "..." : text;
    }

    /** The test's own copy of the peer's checksum: FNV-1a over the UTF-8 bytes. */
    uint32_t checksumOf (const juce::String& text)
    {
        uint32_t hash = 2166136261u;

        // The cast matters where char is signed: a byte such as 0xc3 would otherwise be
        // sign-extended and change the upper bits of the hash. The product wraps at 32 bits, and
        // the peer must compute the same value or it refuses the request.
        for (auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
            hash = (hash ^ (uint8_t) *byte) * 16777619u;

        return hash;
    }

    /** Reads one line of a child's output, a byte at a time so as not to wait for more. */
    juce::String readLine (juce::ChildProcess& process)
    {
        juce::String line;
        char c = 0;

        // Stops at the end of the line or of the output. The newline is taken from the pipe but
        // not returned.
        while (process.readProcessOutput (&c, 1) == 1 && c != '\n')
            line << c;

        return line;
    }

    /** Gone, or dead and waiting for whoever adopted it to reap it. */
    bool processHasEnded (int pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();

        if (stat.isEmpty())
            return true;

        // The program name stands in parentheses and may itself hold spaces or a closing
        // parenthesis, so the state is looked for after the last one: "12 (a) b) Z 1" gives "Z 1".
        // Z is a zombie and X is dead.
        const auto state = stat.fromLastOccurrenceOf (")", false, false).trimStart();
        return state.startsWithChar ('Z') || state.startsWithChar ('X');
    }

    // Tries the condition before looking at the clock, so one that already holds succeeds without
    // a wait. The condition is called repeatedly and must bear that.
    bool becomesTrueWithin (int milliseconds, const std::function<bool()>& condition)
    {
        const auto giveUpAt = Clock::now() + std::chrono::milliseconds (milliseconds);

        while (! condition())
        {
            if (Clock::now() > giveUpAt)
                return false;

            juce::Thread::sleep (10);
        }

        return true;
    }

    // Uses the steady clock, so a change of the system time cannot distort the waiting times
    // checked below.
    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // The path of the peer program comes from a macro that has to be defined as a string when this
    // is compiled.
    const juce::String peerProgram { RACKMERE_MAILBOX_PEER };
}

//==============================================================================
class MailboxTest : public testing::Test
{
protected:
    // Runs after the test body has ended, even when an ASSERT cut it short, so the connections
    // local to that body have already been destroyed.
    void TearDown() override
    {
        root.deleteRecursively();
    }

    // Nested folders that do not exist yet: the master side makes them. Unique, so that
    // test programs running side by side never share a mailbox.
    const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("rackmere-mailbox-test-" + juce::Uuid().toString());
    const juce::File mailboxFile = root.getChildFile ("Korvane/Rackmere/__VOX_CACHE__.test");
};

TEST_F (MailboxTest, MessagesTravelBothWaysAndNeverComeBackToTheSender)
{
    SimpleInterprocessConnection host (true, mailboxFile);
    SimpleInterprocessConnection scanner (false, mailboxFile);
    ASSERT_TRUE (host.isConnected());
    ASSERT_TRUE (scanner.isConnected());

    EXPECT_EQ (scanner.receiveString(), "") << "a new mailbox is empty";

    // Spaces, quotes and two- and three-byte characters show that the text is carried as UTF-8 and
    // not split or changed on the way.
    const juce::String request = juce::CharPointer_UTF8 ("scan \"/plug ins/\xc3\xa9t\xc3\xa9 \xe2\x82\xac.so\" 0");
    ASSERT_TRUE (host.sendString (request, 1000));
    // If the host could read its own slot, this call would take the request away before the
    // scanner saw it.
    EXPECT_EQ (host.receiveString(), "") << "the host reads only the scanner's slot";
    EXPECT_EQ (scanner.receiveString(), request);
    EXPECT_EQ (scanner.receiveString(), "") << "a message is taken once";

    ASSERT_TRUE (scanner.sendString ("slaveprocessid 1234", 1000));
    EXPECT_EQ (scanner.receiveString(), "");
    EXPECT_EQ (host.receiveString(), "slaveprocessid 1234");

    // Both slots full at once, one message each way.
    ASSERT_TRUE (host.sendString ("close", 1000));
    ASSERT_TRUE (scanner.sendString ("break", 1000));
    EXPECT_EQ (host.receiveString(), "break");
    EXPECT_EQ (scanner.receiveString(), "close");
}

TEST_F (MailboxTest, OnlyTheHostEmptiesTheSlotsAgain)
{
    SimpleInterprocessConnection host (true, mailboxFile);
    SimpleInterprocessConnection scanner (false, mailboxFile);

    ASSERT_TRUE (host.sendString ("scan \"a.so\" 0", 1000));
    ASSERT_TRUE (scanner.sendString ("ping", 1000));

    // On the scanner's end init leaves the waiting request in place, as the next line shows. On
    // the host's end, further down, it clears the slots of both directions: neither "ping" nor the
    // second scan request can be read after it.
    scanner.init();
    EXPECT_EQ (scanner.receiveString(), "scan \"a.so\" 0");
    ASSERT_TRUE (host.sendString ("scan \"b.so\" 0", 1000));

    host.init();
    EXPECT_EQ (host.receiveString(), "");
    EXPECT_EQ (scanner.receiveString(), "");
    EXPECT_TRUE (host.sendString ("close", 1)) << "the emptied slot takes a message at once";
}

TEST_F (MailboxTest, SlotTakesAMillionBytesCountingTheTerminator)
{
    SimpleInterprocessConnection host (true, mailboxFile);
    SimpleInterprocessConnection scanner (false, mailboxFile);

    struct Case { int textBytes; bool accepted; };

    // sendString adds a terminator, so a text of slotCapacity - 1 bytes fills the slot exactly and
    // one more byte is too many. The first text is received before the second is sent, so the
    // refusal is due to size and not to a full slot.
    for (const auto& c : { Case { (int) slotCapacity - 1, true }, Case { (int) slotCapacity, false } })
    {
        SCOPED_TRACE (c.textBytes);

        const auto text = juce::String::repeatedString ("x", c.textBytes);
        EXPECT_EQ (host.sendString (text, 1), c.accepted);
        EXPECT_EQ (scanner.receiveString(), c.accepted ? text : juce::String());
    }

    MemoryMappedFileIPC rawHost (true, mailboxFile);
    std::vector<unsigned char> bytes (slotCapacity + 1, 'y');
    // Raw writes add no terminator, so here the full capacity is allowed. The oversized write
    // comes first, while the slot is still empty; after the accepted one it would fail for being
    // full.
    EXPECT_FALSE (rawHost.write (bytes.data(), slotCapacity + 1, 1));
    EXPECT_TRUE (rawHost.write (bytes.data(), slotCapacity, 1));
}

TEST_F (MailboxTest, WritingIntoAFullSlotWaitsAMillisecondPerTry)
{
    MemoryMappedFileIPC host (true, mailboxFile);
    MemoryMappedFileIPC scanner (false, mailboxFile);

    const unsigned char never[] = { 0 };
    EXPECT_FALSE (host.write (never, 1, 0)) << "no tries, no write, even into an empty slot";

    const unsigned char first[] = { 'o', 'n', 'e' };
    ASSERT_TRUE (host.write (first, 3, 1));

    struct Case { unsigned tries; double minimumSeconds, maximumSeconds; };

    // Nobody reads during these writes, so each uses up its tries. 1000 tries should take about a
    // second; the bounds leave room for coarse timers and a busy machine.
    for (const auto& c : { Case { 1, 0.0, 0.5 }, Case { 1000, 0.8, 3.0 } })
    {
        SCOPED_TRACE (c.tries);

        const unsigned char second[] = { 't', 'w', 'o' };
        const auto start = Clock::now();
        EXPECT_FALSE (host.write (second, 3, c.tries));
        const auto seconds = secondsSince (start);
        EXPECT_GE (seconds, c.minimumSeconds);
        EXPECT_LE (seconds, c.maximumSeconds);
    }

    unsigned char received[8] = {};
    // The buffer has room for more than three bytes, so a longer message left by a failed write
    // would show in the count.
    ASSERT_EQ (scanner.read (received, sizeof (received)), 3u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) received, 3), "one") << "failed writes leave the waiting message alone";
}

TEST_F (MailboxTest, AWriterWaitsForTheReaderToEmptyTheSlot)
{
    SimpleInterprocessConnection host (true, mailboxFile);
    SimpleInterprocessConnection scanner (false, mailboxFile);
    ASSERT_TRUE (host.sendString ("first", 1));

    std::thread reader ([&]
    {
        // Gives the main thread time to start its second send while the slot is still full, so
        // that the send has to wait.
        juce::Thread::sleep (200);
        EXPECT_EQ (scanner.receiveString(), "first");
    });

    EXPECT_TRUE (host.sendString ("second", 10000));
    // The scanner object is used on the reader's thread, so that thread has to finish before the
    // scanner is read here.
    reader.join();
    EXPECT_EQ (scanner.receiveString(), "second");
}

TEST_F (MailboxTest, WritersOfOneProcessTakeTurns)
{
    SimpleInterprocessConnection host (true, mailboxFile);
    SimpleInterprocessConnection scanner (false, mailboxFile);

    constexpr int writers = 4, messagesEach = 500;

    // The length changes with the sequence: 1 gives 397 digits, 50 gives 19850 and 51 wraps round
    // to 247. A short message after a long one would reveal leftover bytes, and the repeated
    // writer digit would reveal two writers mixed in one message.
    const auto messageOf = [] (int writer, int sequence)
    {
        return juce::String (writer) + " " + juce::String (sequence) + " "
             + juce::String::repeatedString (juce::String (writer), (sequence * 397) % 20000);
    };

    // Lets the writers leave when the receiving loop has given up. Without it they would keep
    // retrying into a full slot and the joins below would not return.
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;

    for (int writer = 0; writer < writers; ++writer)
        threads.emplace_back ([&, writer]
        {
            // A send that times out is tried again with the same sequence, so a slow reader causes
            // no gap. The writer number is captured by value because the loop variable moves on
            // while the thread runs.
            for (int sequence = 0; sequence < messagesEach; ++sequence)
                while (! host.sendString (messageOf (writer, sequence), 1000))
                    if (stop)
                        return;
        });

    // Messages of different writers may interleave freely, but those of one writer have to arrive
    // in the order they were sent, so each has its own counter.
    int nextSequence[writers] = {};
    int received = 0;

    for (; received < writers * messagesEach; ++received)
    {
        const auto message = receiveWithin (scanner);

        if (message.isEmpty())
            break;

        const int writer = message.getIntValue();
        // The range is tested before the number is used as an index, since a garbled message can
        // start with any number.
        const bool expected = writer >= 0 && writer < writers && message == messageOf (writer, nextSequence[writer]);

        if (! expected)
        {
            ADD_FAILURE() << "lost or garbled: " << head (message);
            break;
        }

        ++nextSequence[writer];
    }

    stop = true;

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (received, writers * messagesEach);
}

TEST_F (MailboxTest, ASmallerBufferTakesWhatFitsAndStillEmptiesTheSlot)
{
    MemoryMappedFileIPC host (true, mailboxFile);
    MemoryMappedFileIPC scanner (false, mailboxFile);

    std::vector<unsigned char> message (100);

    for (size_t i = 0; i < message.size(); ++i)
        message[i] = (unsigned char) i;

    ASSERT_TRUE (host.write (message.data(), (unsigned) message.size(), 1));

    // Filled with 0xff, which differs from the message's byte 10, so a copy that ran past the
    // limit of 10 would be noticed.
    std::vector<unsigned char> received (message.size(), 0xff);
    ASSERT_EQ (scanner.read (received.data(), 10), 10u);
    EXPECT_TRUE (std::equal (received.begin(), received.begin() + 10, message.begin()));
    EXPECT_EQ (received[10], 0xff) << "nothing past what fits";

    // The 90 bytes that did not fit are dropped: a second read finds an empty slot and not the
    // remainder.
    EXPECT_EQ (scanner.read (received.data(), (unsigned) received.size()), 0u);
    EXPECT_TRUE (host.write (message.data(), 1, 1)) << "the slot is free again";
}

TEST_F (MailboxTest, ReceivingDecodesExactlyTheBytesThatArrived)
{
    MemoryMappedFileIPC rawHost (true, mailboxFile);
    SimpleInterprocessConnection scanner (false, mailboxFile);

    const auto send = [&] (const juce::MemoryBlock& bytes)
    {
        return rawHost.write (static_cast<const unsigned char*> (bytes.getData()), (unsigned) bytes.getSize(), 1);
    };

    struct Case { const char* name; juce::MemoryBlock bytes; juce::String expected; };

    // The sizes decide what is sent: "abc" with 4 includes the literal's own terminator, with 3 it
    // does not. The bytes c0 80 are not allowed in UTF-8, and such a message is dropped whole, not
    // cut at the bad place. That literal is split because the "b" after \x80 would otherwise be
    // read as another hex digit.
    const Case cases[] = {
        { "no terminator",            juce::MemoryBlock ("abc", 3),                  "abc" },
        { "terminator",               juce::MemoryBlock ("abc", 4),                  "abc" },
        { "multi-byte, no terminator", juce::MemoryBlock ("h\xc3\xa9llo", 6),        juce::CharPointer_UTF8 ("h\xc3\xa9llo") },
        { "terminator alone",         juce::MemoryBlock ("", 1),                     "" },
        { "not UTF-8",                juce::MemoryBlock ("a\xc0\x80" "bcdefgh", 10),  "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // A longer message first, so that the receive buffer holds bytes past the next one.
        const juce::String longer ("a longer message left in the receive buffer");
        ASSERT_TRUE (send (juce::MemoryBlock (longer.toRawUTF8(), longer.getNumBytesAsUTF8() + 1)));
        ASSERT_EQ (scanner.receiveString(), longer);

        ASSERT_TRUE (send (c.bytes));
        // Had the decoder run past the bytes that arrived, the end of the longer message would be
        // attached to this one.
        EXPECT_EQ (scanner.receiveString(), c.expected);
    }
}

TEST_F (MailboxTest, TheHostRemakesALeftoverOfAnotherSize)
{
    struct Case { const char* name; int64_t size; };

    const Case cases[] = {
        { "empty",        0 },
        { "one byte",     1 },
        { "a byte short", MemoryMappedFileIPC::fileSize - 1 },
        { "a byte over",  MemoryMappedFileIPC::fileSize + 1 },
        { "right size",   MemoryMappedFileIPC::fileSize },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The non-zero fill and the open permissions set next make sure that zeros and mode 0600
        // afterwards are the host's doing. This matters most for the leftover of the right size,
        // which could pass for usable as it is.
        writeFileOfSize (mailboxFile, c.size, 0xab);
        chmod (mailboxFile.getFullPathName().toRawUTF8(), 0644);

        MemoryMappedFileIPC host (true, mailboxFile);

        EXPECT_TRUE (host.isMapped());
        EXPECT_EQ (mailboxFile.getSize(), MemoryMappedFileIPC::fileSize);
        EXPECT_TRUE (holdsOnlyZeros (mailboxFile)) << "both slots start empty";
        EXPECT_EQ (permissionsOf (mailboxFile), 0600);
    }
}

TEST_F (MailboxTest, TheScannerNeverMakesOrResizesTheFile)
{
    struct Case { const char* name; int64_t size; bool usable; };

    // A size of -1 stands for no file at all, since 0 would be an existing empty file. A file
    // longer than needed still works, as it holds both slots; a shorter one does not.
    const Case cases[] = {
        { "missing", -1,                                    false },
        { "short",   MemoryMappedFileIPC::fileSize - 8,     false },
        { "long",    MemoryMappedFileIPC::fileSize + 4096,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mailboxFile.deleteFile();

        if (c.size >= 0)
            writeFileOfSize (mailboxFile, c.size, 0);

        SimpleInterprocessConnection scanner (false, mailboxFile);

        EXPECT_EQ (scanner.isConnected(), c.usable);
        // The file was filled with zeros, which means empty slots, so a single millisecond is
        // enough if the mapping worked.
        EXPECT_EQ (scanner.sendString ("ping", 1), c.usable);
        EXPECT_EQ (mailboxFile.existsAsFile(), c.size >= 0);

        if (c.size >= 0)
        {
            EXPECT_EQ (mailboxFile.getSize(), c.size);
        }
    }
}

TEST_F (MailboxTest, AFailedMappingIsLoggedAndEveryTransferFailsQuietly)
{
    // A folder in the way of the file, for the host; no file at all, for the scanner.
    ASSERT_TRUE (root.createDirectory());
    // This file stands where the first folder would go. The host cannot make its folders, and the
    // scanner finds no mailbox, so one obstacle serves both rounds.
    ASSERT_TRUE (root.getChildFile ("Korvane").replaceWithText ("not a folder"));

    for (const bool master : { true, false })
    {
        SCOPED_TRACE (master ? "host" : "scanner");
        // Has to exist before the connection, because the messages looked for are logged while
        // that is being constructed.
        CapturingLogger log;

        SimpleInterprocessConnection connection (master, mailboxFile);

        EXPECT_FALSE (connection.isConnected());
        EXPECT_TRUE (log.contains ("ERROR")) << log.getLines().joinIntoString ("\n");
        EXPECT_TRUE (log.contains ("blocks==0"));
        EXPECT_FALSE (connection.sendString ("ping", 1000));
        EXPECT_EQ (connection.receiveString(), "");
        // Has no expectation of its own: it shows that init returns even when nothing is mapped.
        connection.init();
    }
}

TEST_F (MailboxTest, TheHostSaysWhyItCannotMakeTheFileAndLeavesNoPartOfIt)
{
    ASSERT_TRUE (root.createDirectory());

    {
        // The folder cannot be made: a file stands in its place.
        const auto blocker = root.getChildFile ("Korvane");
        ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

        SimpleInterprocessConnection host (true, mailboxFile);
        EXPECT_FALSE (host.isConnected());
        EXPECT_TRUE (host.getMailboxError().contains (blocker.getFullPathName())) << host.getMailboxError();
        // Clears the way for the next attempt, which must get as far as writing the file to fail
        // for the other reason.
        ASSERT_TRUE (blocker.deleteFile());
    }

    {
        // The file cannot be written whole, as on a full disk.
        const testsupport::ScopedFileSizeLimit limit ((rlim_t) MemoryMappedFileIPC::fileSize / 2);

        // The skip returns from the whole test, so the final check with a working host is not made
        // either.
        if (! limit.active)
            GTEST_SKIP() << "cannot limit the file size";

        SimpleInterprocessConnection host (true, mailboxFile);
        EXPECT_FALSE (host.isConnected());
        // EFBIG is the error a write gets when it passes the process's file size limit. It stops
        // the file halfway, as a full disk would.
        EXPECT_TRUE (host.getMailboxError().contains (std::strerror (EFBIG))) << host.getMailboxError();
        EXPECT_FALSE (mailboxFile.exists());
    }

    SimpleInterprocessConnection host (true, mailboxFile);
    EXPECT_TRUE (host.isConnected());
    EXPECT_TRUE (host.getMailboxError().isEmpty());
}

TEST_F (MailboxTest, TheFileGoesWithItsObjectsAndTheNextHostMakesItAgain)
{
    {
        SimpleInterprocessConnection host (true, mailboxFile);
        SimpleInterprocessConnection scanner (false, mailboxFile);

        EXPECT_EQ (mailboxFile.getSize(), MemoryMappedFileIPC::fileSize);
        EXPECT_EQ (permissionsOf (mailboxFile), 0600);

        // Climbs from the mailbox's folder up to and including root, which makes three folders. It
        // stops at the system's temporary folder, whose permissions are not the host's to set.
        for (auto folder = mailboxFile.getParentDirectory(); folder != root.getParentDirectory(); folder = folder.getParentDirectory())
            EXPECT_EQ (permissionsOf (folder), 0700) << folder.getFullPathName();
    }

    // Both objects were destroyed at the end of the block above, so the file has to be gone by
    // now.
    EXPECT_FALSE (mailboxFile.exists());

    {
        SimpleInterprocessConnection nextHost (true, mailboxFile);
        EXPECT_TRUE (nextHost.isConnected());
        EXPECT_EQ (mailboxFile.getSize(), MemoryMappedFileIPC::fileSize);
    }

    EXPECT_FALSE (mailboxFile.exists());
}

//==============================================================================
/** The conversation and process helpers with real processes on the other side. */
class MailboxProcessTest : public MailboxTest
{
protected:
    /** Payloads of every size up to nearly a full slot, with one- to four-byte characters
        and spaces; returned as code points so that the expected answer (the payload
        reversed) is made independently of the peer's decoding. */
    static std::vector<juce::juce_wchar> payloadFor (int sequence)
    {
        static const juce::juce_wchar alphabet[] = { 'a', 'b', 'z', 'Q', '0', ' ', '"', '\n', 0xe9, 0x20ac, 0x1d11e };

        // Seeded by the sequence alone, so a failing exchange gets the same payload on each run.
        auto random = (uint32_t) sequence * 2654435761u + 1;
        // The low bits of such a generator repeat after a few steps, so the lowest eight are
        // dropped.
        const auto next = [&random] { random = random * 1664525u + 1013904223u; return random >> 8; };

        // Sequences ending in 999 get 900000 to 998999 bytes, those ending in 0 get none, and the
        // others up to 3999. Even the largest, with about 25 bytes of header, stays within a slot
        // of a million bytes.
        const int64_t targetBytes = sequence % 1000 == 999 ? 900000 + (int64_t) (next() % 99000)
                                  : sequence % 10 == 0    ? 0
                                                           : (int64_t) (next() % 4000);

        std::vector<juce::juce_wchar> codePoints;

        for (int64_t bytes = 0;;)
        {
            const auto c = alphabet[next() % std::size (alphabet)];
            bytes += (int64_t) juce::CharPointer_UTF8::getBytesRequiredFor (c);

            // The character that would pass the target is left out, so a payload may end up to
            // three bytes short of it. With a target of 0 the first character is already too much
            // and the payload is empty.
            if (bytes > targetBytes)
                return codePoints;

            codePoints.push_back (c);
        }
    }

    // Takes a copy because the conversion needs a closing zero, which must not end up in the
    // caller's list.
    static juce::String textOf (std::vector<juce::juce_wchar> codePoints)
    {
        codePoints.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
    }

    static juce::String messageOf (const char* kind, int sequence, const juce::String& payload)
    {
        // The payload goes last because it may hold spaces: the peer cuts the text at the first
        // four and takes the rest as it is.
        return juce::String (kind) + " " + juce::String (sequence) + " " + juce::String (payload.getNumBytesAsUTF8())
             + " " + juce::String (checksumOf (payload)) + " " + payload;
    }

    /** The answer, or an empty string once the peer has ended or gone quiet too long. */
    static juce::String answerFrom (SimpleInterprocessConnection& connection, juce::ChildProcess& peer)
    {
        const auto giveUpAt = Clock::now() + std::chrono::seconds (30);

        for (int emptyReads = 0;; ++emptyReads)
        {
            auto message = connection.receiveString();

            if (message.isNotEmpty())
                return message;

            // While answers come quickly the loop just yields. The costlier look at the process
            // and the clock begins after 10000 empty reads in a row.
            if (emptyReads < 10000)
            {
                std::this_thread::yield();
                continue;
            }

            // The peer may have answered and then ended between the read above and this check, so
            // the slot is read once more.
            if (! peer.isRunning())
                return connection.receiveString();

            if (Clock::now() > giveUpAt)
                return {};

            juce::Thread::sleep (1);
        }
    }
};

TEST_F (MailboxProcessTest, TenThousandChecksummedExchangesWithAnotherProcessArriveIntact)
{
    SimpleInterprocessConnection host (true, mailboxFile);
    ASSERT_TRUE (host.isConnected());

    juce::ChildProcess peer;
    // The peer is started after the host has made the mailbox, because it ends at once when it
    // cannot open it.
    ASSERT_TRUE (peer.start (juce::StringArray { peerProgram, "slave", mailboxFile.getFullPathName() }));

    constexpr int exchanges = 10000;
    int64_t bytesSent = 0;

    for (int sequence = 0; sequence < exchanges; ++sequence)
    {
        auto codePoints = payloadFor (sequence);
        const auto request = messageOf ("Q", sequence, textOf (codePoints));
        ASSERT_TRUE (host.sendString (request, 10000)) << "request " << sequence;
        bytesSent += (int64_t) request.getNumBytesAsUTF8();

        // The expected answer is reversed here as code points, before any encoding, and so does
        // not depend on the peer's way of reading the text.
        std::reverse (codePoints.begin(), codePoints.end());
        const auto expected = messageOf ("R", sequence, textOf (codePoints));
        const auto answer = answerFrom (host, peer);

        ASSERT_FALSE (answer.isEmpty()) << "no answer to request " << sequence << "; the peer said: " << peer.readAllProcessOutput();
        // Compares inside ASSERT_TRUE, because ASSERT_EQ would print both texts in full and they
        // can be nearly a megabyte long.
        ASSERT_TRUE (answer == expected) << "request " << sequence << " answered with " << head (answer)
                                         << "\nwhere " << head (expected) << " was due";
    }

    EXPECT_GT (bytesSent, 9 * 900000) << "the exchanges include nearly full slots";

    ASSERT_TRUE (host.sendString ("quit", 10000));
    ASSERT_TRUE (peer.waitForProcessToFinish (10000));
    EXPECT_EQ (peer.getExitCode(), 0u);
}

TEST_F (MailboxProcessTest, ACrashEndsTheProcessWithExitCode70)
{
    // The overflow is the special case: the stack is used up when the signal arrives, so a handler
    // can run only on a separate stack.
    for (const char* crash : { "segv", "abort", "ill", "fpe", "bus", "overflow" })
    {
        SCOPED_TRACE (crash);

        juce::ChildProcess peer;
        ASSERT_TRUE (peer.start (juce::StringArray { peerProgram, "crash", crash }, 0));
        ASSERT_TRUE (peer.waitForProcessToFinish (10000));
        EXPECT_EQ (peer.getExitCode(), (juce::uint32) crashExitCode);
    }
}

TEST_F (MailboxProcessTest, KillProcessEndsTheProcessOfThatId)
{
    juce::ChildProcess peer;
    ASSERT_TRUE (peer.start (juce::StringArray { peerProgram, "linger" }, juce::ChildProcess::wantStdOut));

    // The peer reports its id with get_current_process_id.
    const auto ready = readLine (peer);
    ASSERT_TRUE (ready.startsWith ("ready ")) << ready;
    const int pid = ready.fromFirstOccurrenceOf (" ", false, false).getIntValue();

    EXPECT_TRUE (kill_process (pid));
    // The peer would linger for a minute by itself, so ending within five seconds is due to the
    // kill. Waiting also collects the ended process; until then its id would still exist and could
    // be signalled.
    ASSERT_TRUE (peer.waitForProcessToFinish (5000));
    EXPECT_FALSE (kill_process (pid)) << "nothing left to kill";
}

TEST_F (MailboxProcessTest, AChildDiesWithItsParent)
{
    // The peer starts a child of its own that asks to die with it.
    juce::ChildProcess parent;
    ASSERT_TRUE (parent.start (juce::StringArray { peerProgram, "orphan" }, juce::ChildProcess::wantStdOut));

    // The started peer prints nothing itself. This line comes from its child, which inherited the
    // same output, so the id in it is the child's.
    const auto ready = readLine (parent);
    ASSERT_TRUE (ready.startsWith ("ready ")) << ready;
    const int child = ready.fromFirstOccurrenceOf (" ", false, false).getIntValue();
    ASSERT_GT (child, 0);

    juce::Thread::sleep (100);
    EXPECT_FALSE (processHasEnded (child)) << "alive while its parent is";

    ASSERT_TRUE (parent.kill());
    ASSERT_TRUE (parent.waitForProcessToFinish (5000));

    // The child is not this process's own and cannot be collected here, so a zombie counts as
    // ended. By itself it would live for a minute, well beyond these five seconds.
    const bool ended = becomesTrueWithin (5000, [child] { return processHasEnded (child); });
    EXPECT_TRUE (ended);

    // Keeps a failed test from leaving the child behind.
    if (! ended)
        kill_process (child);
}

TEST_F (MailboxProcessTest, AChildWhoseParentIsAlreadyGoneDiesAtOnce)
{
    // The peer's child waits until the peer has exited, and only then asks to die with it.
    juce::ChildProcess parent;
    ASSERT_TRUE (parent.start (juce::StringArray { peerProgram, "late-orphan" }, juce::ChildProcess::wantStdOut));

    // Ends when both have closed their output: the child by dying, or after "survived".
    const auto output = parent.readAllProcessOutput();

    // Shows that the child really started. Without this check, empty output would satisfy the next
    // line too.
    EXPECT_TRUE (output.startsWith ("waiting ")) << output;
    EXPECT_FALSE (output.contains ("survived")) << output;
}

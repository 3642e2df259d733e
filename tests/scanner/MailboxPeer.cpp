// The other process for the mailbox tests.
//
//   mailbox_peer slave <mailbox file>
//       Opens the scanner's end of the mailbox and answers each request
//       "Q <sequence> <bytes> <checksum> <payload>" with "R <sequence> <bytes> <checksum>
//       <payload reversed>", after checking the sequence, the payload's size in UTF-8 bytes
//       and its checksum. A request that fails a check is answered "E <what was wrong>"
//       and ends the peer with exit code 1; "quit" ends it with 0.
//   mailbox_peer crash <segv|abort|ill|fpe|bus|overflow>
//       Installs the crash handlers, then crashes that way.
//   mailbox_peer linger [die-with-parent]
//       Prints "ready <process id>" and waits a minute (asking first, when told, to die
//       with its parent).
//   mailbox_peer orphan
//       Starts "linger die-with-parent" and waits to be killed.
//   mailbox_peer late-orphan
//       Starts "await-orphaning" and exits as soon as that has started.
//   mailbox_peer await-orphaning <parent id> <ready descriptor>
//       Waits until its parent is gone, then asks to die with it; prints "survived" if
//       still alive after that.

#include "audio/plugins/plugin_scanner/SimpleInterprocessConnection.h"
#include "audio/plugins/plugin_scanner/native_osx/native_osx.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/mman.h>
#include <unistd.h>

extern char** environ;

namespace
{
    uint32_t checksumOf (const juce::String& text)
    {
        // FNV-1a over the UTF-8 bytes.
        uint32_t hash = 2166136261u;

        for (auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
            hash = (hash ^ (uint8_t) *byte) * 16777619u;

        return hash;
    }

    juce::String reversedByCodePoint (const juce::String& text)
    {
        std::vector<juce::juce_wchar> codePoints;

        for (auto c = text.getCharPointer(); ! c.isEmpty();)
            codePoints.push_back (c.getAndAdvance());

        std::vector<juce::juce_wchar> reversed (codePoints.rbegin(), codePoints.rend());
        reversed.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (reversed.data()));
    }

    /** The next message, or an empty string when none came for a long while (the test has gone). */
    juce::String waitForMessage (SimpleInterprocessConnection& connection)
    {
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 30000;

        for (int emptyReads = 0;; ++emptyReads)
        {
            auto message = connection.receiveString();

            if (message.isNotEmpty())
                return message;

            if (juce::Time::getMillisecondCounter() > giveUpAt)
                return {};

            // Stay responsive while a conversation is under way; back off when it pauses.
            if (emptyReads < 10000)
                std::this_thread::yield();
            else
                juce::Thread::sleep (1);
        }
    }

    int answerRequests (const juce::File& mailboxFile)
    {
        die_with_parent_process();

        SimpleInterprocessConnection connection (false, mailboxFile);

        if (! connection.isConnected())
            return 3;

        const auto fail = [&connection] (const juce::String& what)
        {
            connection.sendString ("E " + what, 1000);
            return 1;
        };

        for (int64_t expectedSequence = 0;; ++expectedSequence)
        {
            const auto message = waitForMessage (connection);

            if (message.isEmpty())
                return 4;

            if (message == "quit")
                return 0;

            // "Q <sequence> <bytes> <checksum> <payload>": the payload may hold spaces.
            juce::StringArray fields;
            auto rest = message;

            for (int i = 0; i < 4; ++i)
            {
                const int space = rest.indexOfChar (' ');

                if (space < 0)
                    return fail ("malformed request: " + message.substring (0, 60));

                fields.add (rest.substring (0, space));
                rest = rest.substring (space + 1);
            }

            const auto& payload = rest;

            if (fields[0] != "Q")
                return fail ("not a request: " + message.substring (0, 60));

            if (fields[1].getLargeIntValue() != expectedSequence)
                return fail ("sequence " + fields[1] + " where " + juce::String (expectedSequence) + " was due");

            if ((size_t) fields[2].getLargeIntValue() != payload.getNumBytesAsUTF8())
                return fail ("payload of " + juce::String (payload.getNumBytesAsUTF8()) + " bytes where " + fields[2] + " were sent");

            if ((uint32_t) fields[3].getLargeIntValue() != checksumOf (payload))
                return fail ("checksum mismatch in request " + fields[1]);

            const auto answer = reversedByCodePoint (payload);

            if (! connection.sendString ("R " + fields[1] + " " + juce::String (answer.getNumBytesAsUTF8())
                                           + " " + juce::String (checksumOf (answer)) + " " + answer, 10000))
                return 5;
        }
    }

    /** Always recurses (frame[0] is 1 all the way down), which the compiler cannot see
        through the volatile frames; the store after the call keeps it a real call. */
    void recurseWithoutEnd (volatile char* previousFrame)
    {
        volatile char frame[1024];
        frame[0] = previousFrame != nullptr ? previousFrame[0] : 1;

        if (frame[0] != 0)
            recurseWithoutEnd (frame);

        frame[1] = 0;
    }

    int crash (const juce::String& kind)
    {
        disable_error_reporting();

        if (kind == "segv")
        {
            // A page that may not be touched: a real fault, which no sanitizer reports first.
            auto* page = static_cast<volatile char*> (mmap (nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            page[0] = 1;
        }
        else if (kind == "abort")
        {
            std::abort();
        }
        else if (kind == "ill")
        {
            std::raise (SIGILL);
        }
        else if (kind == "fpe")
        {
            std::raise (SIGFPE);
        }
        else if (kind == "bus")
        {
            std::raise (SIGBUS);
        }
        else if (kind == "overflow")
        {
            recurseWithoutEnd (nullptr);
        }

        return 1;
    }

    void sleepSeconds (int seconds)
    {
        for (int i = 0; i < seconds * 10; ++i)
            juce::Thread::sleep (100);
    }

    int linger (bool dieWithParent)
    {
        if (dieWithParent)
            die_with_parent_process();

        std::printf ("ready %d\n", get_current_process_id());
        std::fflush (stdout);
        sleepSeconds (60);
        return 0;
    }

    pid_t startSelf (std::vector<std::string> arguments)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        arguments.insert (arguments.begin(), self);

        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        pid_t child = 0;
        return posix_spawn (&child, self.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? child : 0;
    }

    int startOrphan()
    {
        if (startSelf ({ "linger", "die-with-parent" }) == 0)
            return 2;

        sleepSeconds (60);
        return 0;
    }

    int startLateOrphan()
    {
        int ready[2];

        if (pipe (ready) != 0)
            return 2;

        // The child must have started (and noted this process as its parent) before this
        // one goes, or it would never know it had a parent to lose.
        if (startSelf ({ "await-orphaning", std::to_string (getpid()), std::to_string (ready[1]) }) == 0)
            return 2;

        close (ready[1]);
        char byte = 0;
        return ::read (ready[0], &byte, 1) == 1 ? 0 : 2;
    }

    int awaitOrphaning (int parent, int readyDescriptor)
    {
        std::printf ("waiting %d\n", get_current_process_id());
        std::fflush (stdout);

        const char byte = 1;
        (void) ::write (readyDescriptor, &byte, 1);
        close (readyDescriptor);

        for (int i = 0; i < 1000 && getppid() == parent; ++i)
            juce::Thread::sleep (10);

        die_with_parent_process();

        std::printf ("survived\n");
        std::fflush (stdout);
        return 0;
    }
}

int main (int argc, char** argv)
{
    const juce::StringArray arguments (argv + 1, argc - 1);
    const auto& mode = arguments[0];

    if (mode == "slave" && arguments.size() == 2)
        return answerRequests (juce::File (arguments[1]));

    if (mode == "crash" && arguments.size() == 2)
        return crash (arguments[1]);

    if (mode == "linger")
        return linger (arguments[1] == "die-with-parent");

    if (mode == "orphan")
        return startOrphan();

    if (mode == "late-orphan")
        return startLateOrphan();

    if (mode == "await-orphaning" && arguments.size() == 3)
        return awaitOrphaning (arguments[1].getIntValue(), arguments[2].getIntValue());

    std::fprintf (stderr, "usage: mailbox_peer slave <mailbox> | crash <kind> | linger [die-with-parent] | orphan | late-orphan\n");
    return 64;
}

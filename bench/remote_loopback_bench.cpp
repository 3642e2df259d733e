// The remote-control library on loopback: how long a note takes from a client's send to
// the host's client callback (the listener), at 50 and 500 datagrams a second, and
// whether anything is lost at 600 a second for five seconds. The server pauses 1 ms
// after every datagram, which caps one server near a thousand a second.

#include "BenchSupport.h"

#include "OxRemoteServerOSXLib/OxRInterface.h"
#include "OxRemoteServerOSXLib/OxRemoteServerManager.h"
#include "tests/support/RemoteTestClient.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    /** A host that opens every connecting client and times each note it reads. */
    class TimingHost
    {
    public:
        // Both vectors get their full size here because atomics cannot be moved, so the vectors
        // could not grow later. They exist before the body runs, and so before the library can
        // call back through the pointer to this object.
        explicit TimingHost (size_t maxNotes) : sentAt (maxNotes), latencies (maxNotes)
        {
            oxr::OxRServerEnvironment environment;
            environment.network = oxr::OxRNetworkSettings::loopback();
            // Port 0 lets the system pick a free port; the client then learns the real one from
            // port().
            environment.network.bindPort = 0;
            environment.network.announcePort = 0;
            library = OxR_createServerManagerIn (&TimingHost::serverEvent, this, environment);
            library->start();
        }

        ~TimingHost()
        {
            // The library calls back through a pointer to this object, so it is stopped and
            // destroyed here, while the vectors those callbacks use still exist.
            library->stop();
            library->destroyObject();
        }

        uint16_t port() { return library->getManager().getServer()->getReceivePort(); }

        // The library takes plain functions with a context pointer; self is the object that was
        // passed along with each function.
        static void serverEvent (void* self) { static_cast<TimingHost*> (self)->readEvent(); }
        static void clientMessages (void* self) { static_cast<TimingHost*> (self)->readNotes(); }

        void readEvent()
        {
            OxRVOMessage* event = nullptr;
            library->readMessage (event);

            // Only an event of type 9 with a first byte from 1 to 14 opens a client, and that byte
            // is passed on as its number. The pointer is stored before start(), so readNotes()
            // finds it set once callbacks begin.
            if (event->type() == 9 && event->data[0] >= 1 && event->data[0] <= 14)
                if ((client = library->createClientClass (event->data[0], &TimingHost::clientMessages, this)) != nullptr)
                    client.load()->start();
        }

        void readNotes()
        {
            // Taken once, before the queue is drained: notes read in the same callback share one
            // arrival time, and the cost of reading them is not counted as latency.
            const auto now = Clock::now();

            for (;;)
            {
                OxRVOMessage* message = nullptr;
                client.load()->readMessage (message);

                if (message->type() == 0)
                    return;

                // The sender puts the note's running number in its first float, which is how a
                // note finds its own send time. At most 3000 notes are sent, and a float holds
                // such whole numbers exactly.
                const auto index = (size_t) oxr::getFloat (message->data);

                if (index < sentAt.size())
                {
                    const auto sent = Clock::time_point (Clock::duration (sentAt[index].load()));
                    // Written before received goes up, so when play() sees the full count, every
                    // latency it reads is in place.
                    latencies[index] = std::chrono::duration<double, std::milli> (now - sent).count();
                    ++received;
                }
            }
        }

        OxR_ServerManagerI* library = nullptr;
        std::atomic<OxR_ClientClassI*> client { nullptr };
        // Written by the sending thread and the library's thread: atomics, so that the
        // hand-over does not rest on the socket alone.
        std::vector<std::atomic<Clock::rep>> sentAt;
        std::vector<std::atomic<double>> latencies;
        std::atomic<size_t> received { 0 };
    };

    struct Result
    {
        double medianMs = 0, p99Ms = 0;
        size_t sent = 0, lost = 0;
    };

    // Runs one stretch of sending against a fresh host. A client that cannot register or connect
    // gives an all-zero result, which prints as 0 of 0 lost.
    Result play (int perSecond, double seconds)
    {
        const auto count = (size_t) (perSecond * seconds);
        TimingHost host (count);
        testsupport::RemoteTestClient client ("127.0.0.2", host.port());

        if (! client.registerWithServer() || ! client.connect())
            return {};

        // The client object is made in the event callback, so it may still be missing when
        // connect() returns. Without it no note would be timed.
        while (host.client.load() == nullptr)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        // Whole nanoseconds, rounded down: 50 a second gives 20 ms, 600 a second gives 1,666,666
        // ns.
        const auto interval = std::chrono::nanoseconds (1000000000 / perSecond);
        auto due = Clock::now();

        for (size_t n = 0; n < count; ++n)
        {
            host.sentAt[n] = Clock::now().time_since_epoch().count();
            client.sendNote (true, (float) n, 1.0f);
            // Counted from the previous due time, not from now, so a late wake-up shortens the
            // next sleep and the average rate holds.
            due += interval;
            std::this_thread::sleep_until (due);
        }

        // Late notes get two seconds to arrive. When any are lost, the whole wait is spent and
        // counts in the benchmark's real time, but not in the latencies.
        const auto deadline = Clock::now() + std::chrono::seconds (2);

        while (host.received < count && Clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        Result result;
        result.sent = count;
        result.lost = count - host.received;

        std::vector<double> latencies;

        // A note that never arrived still has latency 0 and is left out, so losses do not pull the
        // percentiles down.
        for (size_t n = 0; n < count; ++n)
            if (host.latencies[n] > 0)
                latencies.push_back (host.latencies[n]);

        if (! latencies.empty())
        {
            std::sort (latencies.begin(), latencies.end());
            result.medianMs = latencies[latencies.size() / 2];
            // With 250 notes this is index 247 of the sorted list, and the median is index 125.
            result.p99Ms = latencies[std::min (latencies.size() - 1, latencies.size() * 99 / 100)];
        }

        return result;
    }

    // One slot per rate, kept outside the benchmarks so that main can print them after the run. A
    // rate filtered out on the command line keeps its zeros.
    Result results[3];

    void BM_Loopback (benchmark::State& state, int which, int perSecond, double seconds)
    {
        for (auto _ : state)
            results[which] = play (perSecond, bench::smokeRun() ? std::min (seconds, 0.3) : seconds);

        state.counters["median_ms"] = results[which].medianMs;
        state.counters["p99_ms"] = results[which].p99Ms;
        state.counters["lost"] = (double) results[which].lost;
    }
}

int main (int argc, char** argv)
{
    // Each run is one timed stretch of sending: one iteration, in real time.
    for (auto* b : { benchmark::RegisterBenchmark ("RemoteLoopback/50_per_second", BM_Loopback, 0, 50, 5.0),
                     benchmark::RegisterBenchmark ("RemoteLoopback/500_per_second", BM_Loopback, 1, 500, 5.0),
                     benchmark::RegisterBenchmark ("RemoteLoopback/600_per_second", BM_Loopback, 2, 600, 5.0) })
        b->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);

    benchmark::Initialize (&argc, argv);

    bench::RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::cout << "\nOne sending thread and the server's receive thread on a machine with "
              << std::thread::hardware_concurrency() << " CPUs; "
              << (bench::smokeRun() ? "0.3 s per rate (smoke run)" : "5 s per rate") << ".\n";

    const char* labels[] = { "50/s", "500/s", "600/s" };

    for (int i = 0; i < 3; ++i)
        std::cout << "send to listener at " << labels[i] << ": median " << results[i].medianMs << " ms, 99th percentile "
                  << results[i].p99Ms << " ms, " << results[i].lost << " of " << results[i].sent << " lost\n";

    benchmark::Shutdown();
    return 0;
}

// The vector helpers of the audio pins against the plain loops they replace,
// over one block of 512 samples.

#include "BenchSupport.h"

#include "audio/misc/fast_functions.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
    // Buffers below hold one float more than this, so a pointer to index 1 still has 512 samples
    // to read. The labels in main spell out 512 and must be changed along with it.
    constexpr int blockSize = 512;

    // JUCE's buffers only promise 4-byte alignment: measure from an odd float offset.
    struct Lines
    {
        Lines()
        {
            // The fixed seed gives the SSE and the scalar run of a pair identical samples, though
            // each builds its own Lines.
            juce::Random random (42);

            for (int i = 0; i < blockSize + 1; ++i)
            {
                // nextFloat returns 0 up to but excluding 1, so samples fall in -1 to 1: 0.25
                // becomes -0.5.
                sourceStorage[i] = random.nextFloat() * 2.0f - 1.0f;
                destinationStorage[i] = random.nextFloat() * 2.0f - 1.0f;
            }
        }

        float sourceStorage[blockSize + 1];
        float destinationStorage[blockSize + 1];
        // Both pointers aim into this object's own arrays, so a copied Lines would still point at
        // the original's storage. destination lies 513 floats (2052 bytes) past source; as 2052
        // mod 16 is 4, the two never share an offset within a 16-byte vector.
        const float* source = sourceStorage + 1;
        float* destination = destinationStorage + 1;
    };

    void scalarAddUp (const float* s, float* d, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            d[i] += s[i];
    }

    void scalarMulAddUp (const float* s, float* d, float g, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i)
            d[i] += s[i] * g;
    }

    float scalarPeak (const float* s, unsigned n)
    {
        // Starting from zero makes an empty or silent block return 0; the sign is dropped, so -0.8
        // and 0.5 give 0.8.
        float peak = 0.0f;

        for (unsigned i = 0; i < n; ++i)
            peak = std::abs (s[i]) > peak ? std::abs (s[i]) : peak;

        return peak;
    }

    void BM_AddUp_SSE (benchmark::State& state)
    {
        // Built before the loop, so filling the buffers is not timed.
        Lines lines;
        for (auto _ : state) { x86_sse_addup (lines.source, lines.destination, blockSize); benchmark::ClobberMemory(); }
    }

    void BM_AddUp_Scalar (benchmark::State& state)
    {
        Lines lines;
        // destination is not reset between iterations: after k rounds it holds its start value
        // plus k times source.
        for (auto _ : state) { scalarAddUp (lines.source, lines.destination, blockSize); benchmark::ClobberMemory(); }
    }

    void BM_MulAddUp_SSE (benchmark::State& state)
    {
        Lines lines;
        for (auto _ : state) { x86_sse_mul_addup (lines.source, lines.destination, 0.5f, blockSize); benchmark::ClobberMemory(); }
    }

    void BM_MulAddUp_Scalar (benchmark::State& state)
    {
        Lines lines;
        for (auto _ : state) { scalarMulAddUp (lines.source, lines.destination, 0.5f, blockSize); benchmark::ClobberMemory(); }
    }

    void BM_FindPeak_SSE (benchmark::State& state)
    {
        Lines lines;
        for (auto _ : state) benchmark::DoNotOptimize (x86_sse_find_peak (lines.source, blockSize));
    }

    void BM_FindPeak_Scalar (benchmark::State& state)
    {
        Lines lines;
        // The peak is otherwise unused, so DoNotOptimize keeps the compiler from dropping the
        // scan.
        for (auto _ : state) benchmark::DoNotOptimize (scalarPeak (lines.source, blockSize));
    }

    // A silent line is the worst case of the silence test: every sample is looked at.
    void BM_OverThreshold_SSE (benchmark::State& state)
    {
        std::vector<float> silence (blockSize + 1, 0.0f);
        for (auto _ : state) benchmark::DoNotOptimize (x86_sse_check_if_over_threshold (silence.data() + 1, blockSize, 0.001f));
    }

    void BM_OverThreshold_Scalar (benchmark::State& state)
    {
        std::vector<float> silence (blockSize + 1, 0.0f);
        // Same zeros, offset and threshold as the SSE run; 0 never exceeds 0.001, so no sample can
        // end the scan early.
        for (auto _ : state) benchmark::DoNotOptimize (dumb_check_if_over_threshold (silence.data() + 1, blockSize, 0.001f));
    }
}

int main (int argc, char** argv)
{
    // The registered names are repeated as text in the ratio table below, so rename both together.
    bench::configure (benchmark::RegisterBenchmark ("AddUp/SSE", BM_AddUp_SSE));
    bench::configure (benchmark::RegisterBenchmark ("AddUp/Scalar", BM_AddUp_Scalar));
    bench::configure (benchmark::RegisterBenchmark ("MulAddUp/SSE", BM_MulAddUp_SSE));
    bench::configure (benchmark::RegisterBenchmark ("MulAddUp/Scalar", BM_MulAddUp_Scalar));
    bench::configure (benchmark::RegisterBenchmark ("FindPeak/SSE", BM_FindPeak_SSE));
    bench::configure (benchmark::RegisterBenchmark ("FindPeak/Scalar", BM_FindPeak_Scalar));
    bench::configure (benchmark::RegisterBenchmark ("OverThreshold/SSE", BM_OverThreshold_SSE));
    bench::configure (benchmark::RegisterBenchmark ("OverThreshold/Scalar", BM_OverThreshold_Scalar));

    // Each row holds a label, the scalar name, then the SSE name: 200 ns against 50 ns is a ratio
    // of 4, and above 1 SSE is faster.
    return bench::runAndPrintRatios (argc, argv, {
        { "scalar / SSE time, add up (512 samples)",          "AddUp/Scalar",         "AddUp/SSE" },
        { "scalar / SSE time, gain and add up (512 samples)", "MulAddUp/Scalar",      "MulAddUp/SSE" },
        { "scalar / SSE time, peak (512 samples)",            "FindPeak/Scalar",      "FindPeak/SSE" },
        { "scalar / SSE time, silence test (512 samples)",    "OverThreshold/Scalar", "OverThreshold/SSE" },
    });
}

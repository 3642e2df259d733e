// Feeds arbitrary bytes to the envelope state reader, as a damaged "*.rnv" file
// would, and to the envelope chunk reader, as a damaged project would.
// A refused input must leave the envelope as it was; an accepted one must hold
// only values in range, shape every segment finitely, and write back a stream
// that reads again to the same bytes.

#include "audio/env/Env.h"
#include "misc/Chunk.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
    juce::MemoryBlock streamOf (const Env& env)
    {
        juce::MemoryOutputStream out;
        if (! env.writeToStream (&out))
            __builtin_trap();
        return out.getMemoryBlock();
    }

    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    void checkLoaded (const Env& env)
    {
        const int n = env.getNumPoints();
        check (n <= Env::maxStreamPoints);

        for (int k = 0; k < n; ++k)
        {
            const auto& p = env.getData()[k];
            check (p.level >= 0.0f && p.level <= 1.0f);
            check (p.tension >= -1.0f && p.tension <= 1.0f);
            check (p.marker <= 3);
            check (p.duration >= 0.0 && std::isfinite (p.duration));

            if (k == 0)
                continue;

            for (double f : { 0.0, 0.25, 0.5, 0.999, 1.0 })
            {
                const double shaped = env.Point_ProcessCurve (k, f);
                check (std::isfinite (shaped) && shaped >= -1.0e-4 && shaped <= 2.0 + 1.0e-4);
            }

            env.Point_GetTensionSteps (k);
            env.Point_GetLevel (k, 1.0);
        }

        const double end = env.Point_GetTime (n - 1);
        for (double position : { 0.0, end * 0.5, end, end + 1.0, -1.0 })
            env.getLevelForPosition (position);

        // What was read writes back to a stream that reads to the same bytes.
        const auto first = streamOf (env);
        Env reread (nullptr);
        juce::MemoryInputStream in (first, false);
        check (reread.loadFromStream (&in));
        check (streamOf (reread) == first);
    }

    void fuzzStateStream (const uint8_t* data, size_t size)
    {
        Env env (nullptr);
        const auto before = streamOf (env);
        juce::MemoryInputStream in (data, size, false);

        if (env.loadFromStream (&in))
            checkLoaded (env);
        else
            check (streamOf (env) == before);
    }

    void fuzzChunk (const uint8_t* data, size_t size)
    {
        juce::MemoryInputStream in (data, size, false);
        Chunk chunk (0, "");

        if (! chunk.read (in))
            return;

        Env env (nullptr);
        const auto before = streamOf (env);

        if (env.restoreFromChunk (&chunk))
        {
            checkLoaded (env);

            std::unique_ptr<Chunk> written (env.createChunk());
            Env restored (nullptr);
            check (restored.restoreFromChunk (written.get()));
            check (streamOf (restored) == streamOf (env));
        }
        else
        {
            check (streamOf (env) == before);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzzStateStream (data, size);
    fuzzChunk (data, size);
    return 0;
}

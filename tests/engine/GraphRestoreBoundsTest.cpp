// What a restore may cost: a project file asks for memory in proportion to its size plus
// what it really loads, and what it loads is bounded by the restore's budget of modules,
// connections, pins and audio lines, shared by every graph of the project.

#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE/VOXE_ModuleFactory.h"
#include "audio/audiograph/VOXE/VOXE_RestoreBudget.h"
#include "misc/Chunk.h"
#include "tests/engine/CraftedProjects.h"
#include "tests/engine/GraphTestKit.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <memory>

using namespace testkit;

namespace
{
    /** What a restored project holds, over all its graphs. */
    struct Loaded
    {
        unsigned modules = 0;
        unsigned pins = 0;
        unsigned audioLines = 0;
        uint64_t delaySamples = 0;
        unsigned connections = 0;

        void addPinsOf (const Module& module)
        {
            for (auto direction : { In, Out })
            {
                for (auto type : { Audio, Events, Automation })
                {
                    for (unsigned p = 0; p < module.getNumPins (direction, type); ++p)
                    {
                        Pin* pin = module.getPins (direction, type)[p];
                        ++pins;

                        if (type == Audio)
                            audioLines += static_cast<AudioPin*> (pin)->getNumAudioLines();

                        // Every connection is counted once, where it arrives.
                        for (unsigned c = 0; c < pin->getNumConnections (In); ++c)
                        {
                            ++connections;
                            delaySamples += pin->getConnections (In)[c]->getDelay();
                        }
                    }
                }
            }
        }

        static Loaded from (Graph& root)
        {
            Loaded loaded;
            loaded.addPinsOf (root);
            Graph::Iterator walk (&root, true);

            while (Module* module = walk.next())
            {
                ++loaded.modules;
                loaded.addPinsOf (*module);
            }

            return loaded;
        }
    };

    Graph* nestedGraph (Graph& graph, int depth)
    {
        Graph* g = &graph;

        for (int level = 0; level < depth; ++level)
            g = static_cast<Graph*> (g->getModule (0));

        return g;
    }

    /** A project file of its own for each test, removed with it. */
    struct ProjectFile
    {
        explicit ProjectFile (const juce::MemoryBlock& bytes)   { file.replaceWithData (bytes.getData(), bytes.getSize()); }
        ~ProjectFile()                                          { file.deleteFile(); }

        const juce::File file { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("rackmere_restore_bounds_" + juce::Uuid().toString() + ".gra") };
    };

    class GraphRestoreBounds : public ::testing::Test
    {
    protected:
        GraphRestoreBounds()    { registerGraphFactory(); }
    };
}

// The projects that once took hundreds of megabytes (and a few kilobytes more could ask
// for gigabytes): opening one may take a bounded multiple of its size, plus the buffers
// of the audio lines and delays it really loads, and what loads stays within the budget.
// Everything else a restore builds (module, pin, connection and event-list objects, the
// chunk tree) is charged to the file: compact connections are the dearest, ~29 KB of
// event storage for ~90 bytes of file, some 320 bytes per byte.
TEST_F (GraphRestoreBounds, CraftedProjectsOpenWithinTheirSizeAndWhatTheyLoad)
{
    constexpr int blockSize = 1024;
    constexpr int64_t bytesPerFileByte = 512;
    constexpr int64_t bytesPerLine = 2 * blockSize * (int64_t) sizeof (float); // a line and its injection line
    constexpr int64_t bytesPerDelaySample = 2 * (int64_t) sizeof (float);      // compensation is stereo

    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        unsigned expectedLines, expectedModules, expectedConnections;
    };

    const Case cases[] = {
        { "36 connections claiming ten seconds each", crafted::savedDelaysProject (6), 6 * 2 * 2, 0, 36 },
        { "200 pins of 256 lines",                    crafted::widePinsProject (200, 256, 1), RestoreBudget::maxAudioLines, 0, 0 },
        { "200 pins of 256 lines over nested graphs", crafted::widePinsProject (200, 256, 4), RestoreBudget::maxAudioLines, 3, 0 },
        { "20,000 graphs of a few bytes each",        crafted::manyModulesProject (20000, "Graph"), 0, RestoreBudget::maxModules, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ProjectFile project (c.file);
        TopLevelGraph top (44100.0, blockSize);

        int64_t peak = 0;
        {
            const AllocationCounter::PeakScope scope;
            ASSERT_EQ (readGraphFromFile (*top.graph, project.file), GraphFile::opened);
            peak = scope.peakBytes();
        }

        const auto loaded = Loaded::from (*top.graph);
        EXPECT_EQ (loaded.audioLines, c.expectedLines);
        EXPECT_EQ (loaded.modules, c.expectedModules);
        EXPECT_EQ (loaded.connections, c.expectedConnections);

        const int64_t realNeeds = loaded.audioLines * bytesPerLine + (int64_t) loaded.delaySamples * bytesPerDelaySample;
        const int64_t bound = bytesPerFileByte * (int64_t) c.file.getSize() + realNeeds;
        EXPECT_LE (peak, bound) << "file " << c.file.getSize() << " bytes, lines " << loaded.audioLines
                                << ", delays " << loaded.delaySamples << " samples";

        top.render();
    }
}

// What the budget skips is logged, one line for each part of it that ran out, and the
// rest of the project loads. (Connections cost the same whatever they claim, so the
// budget's connections are charged to the file, some 400 bytes per byte.)
TEST_F (GraphRestoreBounds, ModulesAndConnectionsBeyondTheBudgetAreSkippedAndLogged)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        unsigned expectedModules, expectedConnections;
        const char* logged;
    };

    const Case cases[] = {
        { "modules run out", crafted::manyModulesProject ((int) RestoreBudget::maxModules + 10, "Graph"), RestoreBudget::maxModules, 0,
          "Graph restore: 10 modules were not loaded: a restore builds at most 2048 modules" },
        { "connections run out", crafted::manyConnectionsProject (129), 0, RestoreBudget::maxConnections,
          "Graph restore: 257 connections were not loaded: a restore builds at most 16384 connections" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ProjectFile project (c.file);

        class BudgetLog : public CapturingLogger
        {
            void logMessage (const juce::String& m) override  { if (m.contains ("not loaded")) CapturingLogger::logMessage (m); }
        } log;

        TopLevelGraph top (44100.0, 64);
        ASSERT_EQ (readGraphFromFile (*top.graph, project.file), GraphFile::opened);
        EXPECT_EQ (log.getLines(), juce::StringArray (c.logged));

        const auto loaded = Loaded::from (*top.graph);
        EXPECT_EQ (loaded.modules, c.expectedModules);
        EXPECT_EQ (loaded.connections, c.expectedConnections);
    }
}

// Emptying or deleting a graph takes its modules out in one go: one array exchange and
// one latency computation rather than one of each per module, which made a project of
// 20,000 modules take minutes to close.
TEST_F (GraphRestoreBounds, AGraphOfManyModulesEmptiesInOneGo)
{
    constexpr unsigned numModules = 2000;

    for (const bool deleteIt : { false, true })
    {
        SCOPED_TRACE (deleteIt ? "deleted" : "emptied");
        auto* graph = new Graph();
        graph->retain();

        for (unsigned m = 0; m < numModules; ++m)
            graph->addModule (new Graph());

        const AllocationCounter::Scope allocations;

        if (deleteIt)
            graph->release();
        else
            graph->init();

        EXPECT_LT (allocations.allocations(), 10) << "one copy of the module list, not one per module";

        if (! deleteIt)
        {
            EXPECT_EQ (graph->getNumModules(), 0u);
            graph->release();
        }
    }
}

// One budget for the whole restore: the graphs restored first take it (the innermost
// graph's pins come before those of the graphs around it), what does not fit is skipped
// and logged once, and the rest of the project still loads.
TEST_F (GraphRestoreBounds, TheBudgetSpansTheNestedGraphsAndTheRestLoads)
{
    struct Case
    {
        const char* what;
        int innerPins;
        int linesPerPin;
        unsigned expectedInnerPins;
        bool outerPinsLoad;
        const char* logged;
    };

    const Case cases[] = {
        // 32 pins of 250 lines fit, and leave room for the outer graph's two lines.
        { "lines run out",  40,   250, RestoreBudget::maxAudioLines / 250, true,
          "Graph restore: 8 pins with 2000 audio lines were not loaded" },
        { "pins run out",   8200, 0,   RestoreBudget::maxPins,             false,
          "Graph restore: 11 pins with 2 audio lines were not loaded" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto graph = retained (new Graph());
        auto* outerIn = new EventPin (In, "outer in", 0);
        auto* outerOut = new EventPin (Out, "outer out", 0);
        graph->addPin (outerIn);
        graph->addPin (outerOut);
        ASSERT_NE (outerIn->connectTo (*outerOut, false), nullptr);
        graph->addPin (new AudioPin (Out, "outer audio", 2, 0));

        auto* sub = new Graph();
        graph->addModule (sub);
        auto* deepest = new Graph();
        sub->addModule (deepest);

        for (int p = 0; p < c.innerPins; ++p)
            deepest->addPin (c.linesPerPin > 0 ? (Pin*) new AudioPin (In, {}, c.linesPerPin, -1)
                                               : (Pin*) new AutomationPin (In, {}, (unsigned) p));

        std::unique_ptr<Chunk> chunk (graph->createChunk());

        class BudgetLog : public CapturingLogger
        {
            void logMessage (const juce::String& m) override  { if (m.contains ("not loaded")) CapturingLogger::logMessage (m); }
        } log;

        TopLevelGraph top (44100.0, 64);
        ASSERT_TRUE (top.graph->restoreFromChunk (*chunk));

        EXPECT_EQ (nestedGraph (*top.graph, 2)->getNumPins(), c.expectedInnerPins);
        EXPECT_EQ (nestedGraph (*top.graph, 1)->getNumModules(), 1u);
        EXPECT_EQ (top.graph->getNumPins(), c.outerPinsLoad ? 3u : 0u);
        EXPECT_EQ (top.graph->getNumConnectionsInGraph(), c.outerPinsLoad ? 1u : 0u);
        ASSERT_EQ (log.getLines().size(), 1) << "skipped pins are logged once, together";
        EXPECT_TRUE (log.getLines()[0].startsWith (c.logged)) << log.getLines()[0];

        // Each restore has its own budget: the same project loads alike a second time.
        ASSERT_TRUE (top.graph->restoreFromChunk (*chunk));
        EXPECT_EQ (nestedGraph (*top.graph, 2)->getNumPins(), c.expectedInnerPins);
        top.render();
    }
}

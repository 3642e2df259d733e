// Writes a few saved projects into a folder, as seeds for the graph file fuzz target:
//   make_graph_file_seeds <folder>

#include "audio/audiograph/VOXE/VOXE.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"

namespace
{
    using namespace VOXE;

    // Builds three small graphs in code and saves each to its own file in the folder given on the
    // command line. Each block in main starts from rootGraph, which returns a retained graph that
    // already has its audio and MIDI pins and is prepared to play. The block then adds sub-graphs
    // and connections, hands the graph to save, and releases it to balance the retain.
    Graph* rootGraph()
    {
        auto* g = new Graph();
        g->retain();
        g->addPin (new AudioPin (In, "Audio In", 2, 0));
        g->addPin (new EventPin (In, "MIDI In", 0));
        g->addPin (new AudioPin (Out, "Audio Out", 2, 0));
        g->addPin (new EventPin (Out, "MIDI Out", 0));
        g->prepareToPlay (44100.0, 512, false);
        return g;
    }

    // Callers use the result at once, so the pin must have been added to the module before it is
    // asked for.
    Pin* pin (Module* m, Direction d, MediaType t, int i = 0) { return m->getPin (d, t, i); }

    void save (Graph* g, const juce::File& file)
    {
        // A JUCE FileOutputStream opens an existing file at its end, so without this a second run
        // would append a project to the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        writeGraphToOutputStream (g, out);
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
        return 1;

    // A relative folder is resolved against the working directory; an absolute one is taken as it
    // is.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    {
        auto* g = rootGraph();
        save (g, folder.getChildFile ("empty_project.gra"));
        g->release();
    }

    {
        // Pass-throughs at the top and inside a sub-graph, all pin kinds, a gain.
        auto* g = rootGraph();
        // connectTo returns the new connection, which is where the gain is set.
        pin (g, In, Audio)->connectTo (*pin (g, Out, Audio), true)->setMultiplier (0.5f);
        pin (g, In, Events)->connectTo (*pin (g, Out, Events), true);

        auto* sub = new Graph();
        sub->setName ("Sub");
        sub->addPin (new AudioPin (In, "in", 2, -1));
        sub->addPin (new AudioPin (Out, "out", 1, -1));
        sub->addPin (new EventPin (In, "notes", -1));
        sub->addPin (new AutomationPin (In, "cc", 0, 1, 0, 7));
        sub->addPin (new AutomationPin (Out, "param", 3u));
        g->addModule (sub);
        // Inside the sub-graph its In pin is the source; in the next line, seen from the parent,
        // the same pin is the destination.
        pin (sub, In, Audio)->connectTo (*pin (sub, Out, Audio), true);
        pin (g, In, Audio)->connectTo (*pin (sub, In, Audio), true);
        pin (sub, Out, Audio)->connectTo (*pin (g, Out, Audio), true)->setMultiplier (0.25f);
        pin (g, In, Events)->connectTo (*pin (sub, In, Events), true);
        save (g, folder.getChildFile ("sub_graph_project.gra"));
        g->release();
    }

    {
        // Nested sub-graphs in a chain.
        auto* g = rootGraph();
        Pin* previous = pin (g, In, Audio);

        for (int i = 0; i < 3; ++i)
        {
            auto* sub = new Graph();
            sub->setName ("Stage " + juce::String (i));
            sub->addPin (new AudioPin (In, "in", 2, -1));
            sub->addPin (new AudioPin (Out, "out", 2, -1));
            g->addModule (sub);

            auto* inner = new Graph();
            inner->addPin (new AudioPin (In, "in", 2, -1));
            inner->addPin (new AudioPin (Out, "out", 2, -1));
            sub->addModule (inner);
            pin (inner, In, Audio)->connectTo (*pin (inner, Out, Audio), true);
            pin (sub, In, Audio)->connectTo (*pin (inner, In, Audio), true);
            pin (inner, Out, Audio)->connectTo (*pin (sub, Out, Audio), true);

            previous->connectTo (*pin (sub, In, Audio), true);
            // The next round connects from this output, giving input, Stage 0, Stage 1, Stage 2;
            // the line after the loop joins the last one to the root's output.
            previous = pin (sub, Out, Audio);
        }

        previous->connectTo (*pin (g, Out, Audio), true);
        save (g, folder.getChildFile ("nested_project.gra"));
        g->release();
    }

    return 0;
}

// Opens arbitrary bytes as a project, the way the program opens a file: every module kind is
// registered as at start-up, so graphs, plugin modules and piano-roll modules are restored
// alike, and the bytes reach the restore through the program's own opener, from a file.
// The checksum is put right first, so that what gets explored is damaged content rather
// than the checksum. Whatever opens is then played for two blocks of the program's size, one
// on one thread and one with worker threads, with notes coming in and the transport running.

#include "Source/ModuleKinds.h"
#include "audio/audiograph/VOXE/VOXE.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/audiograph/VOXE_JUCE/VOXE_JUCEAudioPluginModule.h"
#include "audio/base/AudioPlayHeadEx.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "audio/plugins/AudioPluginToolBox.h"
#include "misc/utils.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    constexpr int numChannels = 2;
    constexpr int numMidiRows = 4;
    // One block on one thread, one with worker threads: each input should take milliseconds.
    constexpr int blocksPerInput = 2;

    /** The target runs millions of inputs: the engine's log goes nowhere. */
    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    /** The program's root graph, prepared as its audio device would prepare it. */
    struct RootGraph
    {
        explicit RootGraph (AudioPlayHeadEx& playHead)
        {
            graph->retain();
            graph->prepareToPlay (sampleRate, blockSize, false);
            graph->prepareMultiThreadedProcessing (2);
            graph->setPlayHead (&playHead);
        }

        ~RootGraph()
        {
            graph->unprepareMultiThreadedProcessing();
            graph->release();
        }

        VOXE::Graph* graph = new VOXE::Graph();
    };

    class Host
    {
    public:
        Host()
        {
            juce::Logger::setCurrentLogger (&quiet);
            // The dump of every restored chunk would cost more than the restore itself.
            VOXE::Graph::setRestoreDumpsChunks (false);
            registerModuleKinds();

            // What would be alert windows in the program: a plugin that cannot be made, an
            // old piano roll.
            VOXE::JUCEAudioPluginModule::setMissingPluginWarningHandler ([] (const juce::String&, const juce::String&) {});
            PianoRollModule::setAlertHandler ([] (const juce::String&, const juce::String&) {});

            addTestPluginsToKnownPlugins();
            startTimerThread();

            for (auto& list : inputStorage)  inputLists.push_back (&list);
            for (auto& list : outputStorage) outputLists.push_back (&list);
        }

        ~Host()
        {
            heldPlugins.clear();
            projectFile.deleteFile();
            juce::Logger::setCurrentLogger (nullptr);
        }

        void openAndPlay (const uint8_t* data, size_t size)
        {
            if (! writeProjectFile (data, size))
                return;

            // A root graph of its own for each input: nothing of an input outlives it, so that
            // what stays allocated is a leak, and nothing is left for the framework at exit.
            RootGraph root (playHead);

            if (VOXE::readGraphFromFile (*root.graph, projectFile) != VOXE::GraphFile::opened)
                return;

            startTransport();

            for (int block = 0; block < blocksPerInput; ++block)
            {
                feedNotes (block);
                render (*root.graph, block % 2 == 1);
                playHead.advance();
            }
        }

    private:
        /** The project's own VST 2 effect and VST3 plugin are known, as scanned plugins are
            in the program, so that a project naming them at another path (saved on another
            machine) finds them, and the states of both formats are restored. */
        void addTestPluginsToKnownPlugins()
        {
            const juce::File plugins (RACKMERE_TEST_PLUGINS_DIR);

            for (const auto& file : { plugins.getChildFile ("vst/RackmereEffect.so"), plugins.getChildFile ("vst3/RackmereTest.vst3") })
                addToKnownPlugins (file.getFullPathName());
        }

        void addToKnownPlugins (const juce::String& file)
        {
            auto* toolBox = AudioPluginToolBox::getInstance();
            juce::OwnedArray<juce::PluginDescription> found;

            for (auto* format : toolBox->getAudioPluginFormatManager().getFormats())
                if (format->fileMightContainThisPluginType (file))
                    format->findAllTypesForFile (found, file);

            for (auto* type : found)
                toolBox->getPluginList()->addType (PluginDescriptionEx (*type));

            // An instance held throughout keeps the plugin's file loaded between inputs.
            juce::String error;

            if (! found.isEmpty())
                if (auto instance = toolBox->getAudioPluginFormatManager().createPluginInstance (*found[0], sampleRate, blockSize, error))
                    heldPlugins.push_back (std::move (instance));
        }

        /** Plugin modules poll their plugin's latency on a timer. The framework's timer thread
            is started here rather than by the first of them, so that it comes and goes within
            the host's lifetime, which its leak check at exit expects. */
        static void startTimerThread()
        {
            struct Idle : juce::Timer
            {
                void timerCallback() override {}
            } idle;

            idle.startTimer (1000);
            idle.stopTimer();
        }

        /** The input with its checksum put right, in the file the opener reads. */
        bool writeProjectFile (const uint8_t* data, size_t size)
        {
            juce::MemoryOutputStream bytes;
            bytes.write (data, size);

            if (size >= (size_t) VOXE::GraphFile::headerSize)
                addChecksumToOutputStream (bytes, VOXE::GraphFile::checksumOffset);

            std::FILE* file = std::fopen (projectFile.getFullPathName().toRawUTF8(), "wb");

            if (file == nullptr)
                return false;

            const bool written = std::fwrite (bytes.getData(), 1, bytes.getDataSize(), file) == bytes.getDataSize();
            return std::fclose (file) == 0 && written;
        }

        void startTransport()
        {
            playHead.init();
            playHead.playing = true;
            playHead.sampleRate = sampleRate;
            playHead.blockSize = blockSize;
            playHead.quarterNotesPerSample = playHead.tempo.load() / 60.0 / sampleRate;
            playHead.blockStart = Timestamp();
            playHead.blockLength = Timestamp (playHead.quarterNotesPerSample * blockSize);
            playHead.timeInSamples = 0;
        }

        /** A note from the first block into the second on every MIDI row, for instruments and
            recording piano rolls. */
        void feedNotes (int block)
        {
            for (auto& list : inputStorage)
            {
                list.clear();

                VOXE::Event e;
                e.pitch = 60;
                e.onVelocity = 0.8f;
                e.samplePos = 100;

                if (block == 0 || block == 1)
                {
                    e.kind = block == 0 ? VOXE::Event::NoteOn : VOXE::Event::NoteOff;
                    list.addEvent (e, VOXE::EventList::BySamplePosition);
                }
            }
        }

        void render (VOXE::Graph& graph, bool multithreaded)
        {
            const float* in[numChannels] = { input[0], input[1] };
            float* out[numChannels] = { output[0], output[1] };

            for (auto* list : outputLists)
                list->clear();

            graph.process (in, numChannels, out, numChannels, inputLists.data(), (unsigned) inputLists.size(),
                            outputLists.data(), (unsigned) outputLists.size(), blockSize, multithreaded, nullptr, nullptr, 0);
        }

        // First: the message thread, which plugins are made on, and the framework's
        // singletons, which must outlive everything below.
        juce::ScopedJuceInitialiser_GUI framework;
        Quiet quiet;
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> heldPlugins;
        AudioPlayHeadEx playHead { true };
        const juce::File projectFile { (juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm")
                                                                                : juce::File::getSpecialLocation (juce::File::tempDirectory))
                                           .getChildFile ("rackmere_fuzz_project_" + juce::String (::getpid()) + ".gra") };
        float input[numChannels][blockSize] = {};
        float output[numChannels][blockSize] = {};
        VOXE::EventList inputStorage[numMidiRows], outputStorage[numMidiRows];
        std::vector<VOXE::EventList*> inputLists, outputLists;
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Host host;
    host.openAndPlay (data, size);
    return 0;
}

/*  RackmereTest: the VST3 effect the hosting tests load.

    - stereo in, stereo out;
    - one parameter, "Gain" (0 .. 1, default 0.5): output = input x gain x 2, so the
      default leaves the signal unchanged;
    - wants and produces MIDI: every incoming MIDI event goes out again unchanged;
    - reports 32 samples of latency;
    - state: the gain and the number of blocks processed so far;
    - no editor.
*/

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace
{
    // Two members carry all of the plugin's state: the gain parameter, which the host can move at
    // any time, and the block counter. The audio callback and the state calls may run on different
    // threads, so neither member needs a lock to be read or written.
    class RackmereTestProcessor final : public juce::AudioProcessor
    {
    public:
        // Only a reported figure: processBlock changes the level and does not delay the audio.
        static constexpr int latencySamples = 32;

        RackmereTestProcessor()
            : AudioProcessor (BusesProperties()
                                  .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                  .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
            // addParameter hands ownership to the AudioProcessor base, so the raw pointer kept in
            // gain stays valid for the life of the processor and must not be deleted here.
            addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID { "gain", 1 }, "Gain",
                                                                juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
            setLatencySamples (latencySamples);
        }

        //==============================================================================
        const juce::String getName() const override           { return JucePlugin_Name; }

        bool acceptsMidi() const override                      { return true; }
        bool producesMidi() const override                     { return true; }
        bool isMidiEffect() const override                     { return false; }
        double getTailLengthSeconds() const override           { return 0.0; }

        bool isBusesLayoutSupported (const BusesLayout& layouts) const override
        {
            // Both main buses must be exactly stereo, so a mono layout or a disabled main bus is
            // refused.
            return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
                && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
        }

        //==============================================================================
        void prepareToPlay (double, int) override
        {
            setLatencySamples (latencySamples);
        }

        void releaseResources() override {}

        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
        {
            // Read once per block, so both channels get the same factor and a change of gain takes
            // effect with the next block. Gain 0.5 gives factor 1.0, gain 1.0 gives 2.0 and gain 0
            // silence.
            const auto factor = gain->get() * 2.0f;

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.applyGain (channel, 0, buffer.getNumSamples(), factor);

            // The MIDI buffer is left as it came in: the wrapper sends it back out.
            blocksProcessed.fetch_add (1, std::memory_order_relaxed);
        }

        //==============================================================================
        bool hasEditor() const override                        { return false; }
        juce::AudioProcessorEditor* createEditor() override    { return nullptr; }

        int getNumPrograms() override                          { return 1; }
        int getCurrentProgram() override                       { return 0; }
        void setCurrentProgram (int) override                  {}
        const juce::String getProgramName (int) override       { return "Default"; }
        void changeProgramName (int, const juce::String&) override {}

        //==============================================================================
        // State: a tag, the gain (float) and the block count (64-bit), little-endian.
        void getStateInformation (juce::MemoryBlock& destData) override
        {
            // With false the stream replaces what destData held instead of appending to it.
            juce::MemoryOutputStream out (destData, false);
            out.writeInt (stateTag);
            out.writeFloat (gain->get());
            out.writeInt64 (blocksProcessed.load (std::memory_order_relaxed));
        }

        void setStateInformation (const void* data, int sizeInBytes) override
        {
            // Longer data is accepted and the surplus ignored; anything below 16 bytes leaves gain
            // and count as they were.
            if (data == nullptr || sizeInBytes < stateSize)
                return;

            juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);

            if (in.readInt() != stateTag)
                return;

            // Same order as the writes in getStateInformation; the fields are told apart by
            // position alone.
            const auto newGain = in.readFloat();
            const auto newCount = in.readInt64();

            // setValueNotifyingHost takes a normalised value, hence the conversion. For the range
            // 0 to 1 both scales agree, so 0.25 stays 0.25.
            gain->setValueNotifyingHost (gain->convertTo0to1 (newGain));
            blocksProcessed.store (newCount, std::memory_order_relaxed);
        }

    private:
        // Written low byte first, so a saved state begins with the bytes 31 4d 54 52.
        static constexpr int stateTag = 0x52544d31; // 'RTM1'
        // Tag, gain and count make 16 bytes; a field added to the state has to be added here too.
        static constexpr int stateSize = 4 + 4 + 8;

        juce::AudioParameterFloat* gain = nullptr;
        // Relaxed ordering is enough because no other data is published through this counter.
        std::atomic<juce::int64> blocksProcessed { 0 };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RackmereTestProcessor)
    };
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership of the new processor.
    return new RackmereTestProcessor();
}

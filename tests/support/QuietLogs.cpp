#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>

namespace
{
    /** The engine logs as it works (every connection prints the rendering order); in
        tests that goes nowhere unless RACKMERE_TEST_LOGS is set. Tests that look at
        the log install a CapturingLogger, which takes over from this one. */
    class QuietLogs : public testing::Environment
    {
    public:
        void SetUp() override
        {
            if (std::getenv ("RACKMERE_TEST_LOGS") == nullptr)
                juce::Logger::setCurrentLogger (&discard);
        }

        void TearDown() override
        {
            if (juce::Logger::getCurrentLogger() == &discard)
                juce::Logger::setCurrentLogger (nullptr);
        }

    private:
        struct Discard : juce::Logger
        {
            void logMessage (const juce::String&) override {}
        };

        Discard discard;
    };

    [[maybe_unused]] testing::Environment* const quietLogs = testing::AddGlobalTestEnvironment (new QuietLogs());
}

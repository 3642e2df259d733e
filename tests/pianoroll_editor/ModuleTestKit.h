#pragma once

// First: it sets up the framework's X11 declarations before its GUI header is read.
#include "tests/support/BundleGuiTest.h"

#include "Source/Resources.h"
#include "audio/pianoroll/PianoRollModule.h"
#include "gui/mousecursors/OxMouseCursors.h"
#include "misc/Chunk.h"
#include "misc/UIDGenerator.h"
#include "misc/UndoManagerEx.h"
#include "misc/utils.h"
#include "tests/engine/GraphTestKit.h"

#include <memory>

namespace moduletest
{

/** The module as its project file holds it. */
inline juce::MemoryBlock savedBytesOf (PianoRollModule& module)
{
    std::unique_ptr<Chunk> chunk (module.createChunk());
    juce::MemoryOutputStream out;
    EXPECT_TRUE (chunk != nullptr && chunk->write (out));
    return out.getMemoryBlock();
}

/** A piano-roll module with the application's services: its own undo history and
    event identifiers. */
class ModuleTest : public testsupport::BundleGuiTest
{
protected:
    void SetUp() override
    {
        // The freeze switch's pictures come from the application's archive.
        BundleGuiTest::SetUp();
        if (IsSkipped())
            return;

        module->setUndoManagerAndApplicationCommandManager (&undoManager, nullptr);
        module->setPianoRollEventsUIDGenerator (&ids, true);
    }

    void TearDown() override
    {
        // Cursors are X resources: freed while X errors are still ignored.
        delete OxMouseCursors::getInstanceWithoutCreating();
        closeResourceArchiveForTests();
        setBundleFolderOverride ({});
    }

    /** Appends a zone called name and returns it. */
    PianoRollModule::Zone* addZone (const juce::String& name)
    {
        auto* zone = module->createZone();
        zone->name = name;
        module->getZones().insert (-1, zone);
        return zone;
    }

    template <typename PinType>
    PinType* addOutputPin (const juce::String& name)
    {
        auto* pin = new PinType (VOXE::Out, name, 0u);
        EXPECT_TRUE (module->addPin (pin));
        return pin;
    }

    UIDGenerator ids;
    UndoManagerEx undoManager { 30000, 30 };
    std::unique_ptr<PianoRollModule, testkit::Releaser> module = testkit::retained (new PianoRollModule());
};

} // namespace moduletest

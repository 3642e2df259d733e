// The main component's projects: new, open (dialog, recent files, drops) and save.

#include "Source/MainComponent.h"

#include "Source/ProjectMetadata.h"
#include "audio/audiograph/AudioGraphComponent.h"
#include "audio/audiograph/VOXE/VOXE_GraphFile.h"
#include "audio/pianoroll/PianoRollModuleServices.h"
#include "gui/components/KeyboardFocusReturn.h"
#include "gui/components/OverwriteQuestion.h"
#include "misc/utils.h"

#include <cmath>

namespace
{
    constexpr const char* projectPattern = "*.gra";
    constexpr const char* projectExtension = "gra";

    /** A warning the user closes with the framework's default button. Not modal: the
        project that plays on is not held up while it shows. */
    void showProjectAlert (const juce::String& text)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, getAppName ("Error"), text);
    }

    /** Whether the stream starts with a graph file's signatures and format name (the
        version behind them is not judged here). */
    bool startsLikeAGraphFile (juce::InputStream& stream)
    {
        juce::MemoryOutputStream expected;
        VOXE::writeStreamHeader (expected);
        const auto signatureBytes = (size_t) VOXE::GraphFile::checksumOffset - 4;

        juce::HeapBlock<char> found (signatureBytes);
        stream.setPosition (0);

        return stream.read (found.get(), (int) signatureBytes) == (int) signatureBytes
            && std::memcmp (found.get(), expected.getData(), signatureBytes) == 0;
    }

    /** What stands in the way of opening the graph file in the stream, judged before
        anything of the current project changes: opened when nothing does. A file of
        another kind is named as such even though its bytes do not add up to a graph
        file's checksum either. */
    VOXE::GraphFile::OpenResult checkProjectStream (juce::InputStream& stream)
    {
        if (! startsLikeAGraphFile (stream))
            return VOXE::GraphFile::notAGraphFile;

        switch (VOXE::checkGraphHeaderAndChecksum (stream))
        {
            case VOXE::GraphFile::valid:          return VOXE::GraphFile::opened;
            case VOXE::GraphFile::wrongChecksum:  return VOXE::GraphFile::corrupted;
            default:                              return VOXE::GraphFile::notAGraphFile;
        }
    }

    juce::String alertTextFor (VOXE::GraphFile::OpenResult result)
    {
        switch (result)
        {
            case VOXE::GraphFile::corrupted:        return MainComponent::corruptedFileMessage;
            case VOXE::GraphFile::notAGraphFile:    return MainComponent::wrongFileTypeMessage;
            case VOXE::GraphFile::unreadableGraph:  return MainComponent::unsupportedVersionMessage;
            case VOXE::GraphFile::opened:
            case VOXE::GraphFile::cannotOpen:
            default:                                return {};
        }
    }

    /** Long project operations show the wait cursor for their scope. */
    struct ScopedWaitCursor
    {
        ScopedWaitCursor()      { juce::MouseCursor::showWaitCursor(); }
        ~ScopedWaitCursor()     { juce::MouseCursor::hideWaitCursor(); }
    };
}

//==============================================================================
void MainComponent::newProject (bool addFixedPins)
{
    reopenEditors = false;
    stopAudio();

    {
        const ScopedWaitCursor wait;
        setViewMode (ModularViewAndMidiKeyboard, false);

        if (graphEditor != nullptr)
            graphEditor->setGraph (nullptr);

        clearUndoHistory();
        rootGraph->init();
        audioInPin = audioOutPin = nullptr;
        midiInPin = midiOutPin = nullptr;

        startAudio();
    }

    setViewMode (ModularViewAndMidiKeyboard, true);

    if (addFixedPins)
        addIOPinsToGraph();

    if (graphEditor != nullptr)
        graphEditor->setGraph (rootGraph);
}

//==============================================================================
void MainComponent::storeProjectMetadata()
{
    ProjectMetadata metadata;
    metadata.bpm = getBPM();
    metadata.shuffle = getShuffle();
    metadata.metronomeVolume = getMetronomeVolume();
    rootGraph->setMetadata (metadata.toDocumentText());
}

void MainComponent::applyProjectMetadata()
{
    const auto metadata = ProjectMetadata::fromDocumentText (rootGraph->getMetadata());

    if (! metadata)
        return;

    // Values from a file: a missing one reads 0, which keeps the tempo and sets no swing
    // and no click; out of their ranges they are limited, and what is not a number is ignored.
    if (std::isfinite (metadata->bpm) && metadata->bpm > 0.0)
        setBPM (metadata->bpm);

    if (std::isfinite (metadata->shuffle) && metadata->shuffle >= 0.0)
        setShuffle (juce::jmin (metadata->shuffle, 1.0));

    if (std::isfinite (metadata->metronomeVolume) && metadata->metronomeVolume >= 0.0)
        setMetronomeVolume (juce::jmin (metadata->metronomeVolume, 1.0));
}

bool MainComponent::writeProjectToStream (juce::OutputStream& stream)
{
    const ScopedWaitCursor wait;
    storeProjectMetadata();
    return VOXE::writeGraphToOutputStream (rootGraph, stream);
}

bool MainComponent::saveProject (const juce::File& file)
{
    bool saved = false;
    stopAudio();

    {
        const ScopedWaitCursor wait;
        storeProjectMetadata();
        saved = VOXE::writeGraphToFile (rootGraph, file);
    }

    startAudio();

    if (! saved)
        showProjectAlert ("Could not save the project as " + file.getFullPathName()
                          + ". The file there, if any, was left as it was.");

    return saved;
}

void MainComponent::save()
{
    const auto file = recentFiles.getMostRecentFileForSaving();

    if (file.existsAsFile())
        saveProject (file);
    else
        saveAs();
}

void MainComponent::saveAs()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Save Project As",
                                                       juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                       projectPattern, false);

    juce::Component::SafePointer<MainComponent> self (this);
    const KeyboardFocusReturn focusReturn (*this);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [self, focusReturn] (const juce::FileChooser& chooser)
    {
        focusReturn.restore();
        const auto chosen = chooser.getResult();

        if (self == nullptr || chosen == juce::File())
            return;

        const auto file = chosen.withFileExtension (projectExtension);

        askBeforeOverwritingUnderAnotherName (chosen, file, [self, file, focusReturn] (bool overwrite)
        {
            focusReturn.restore();

            if (self != nullptr && overwrite)
                self->saveProjectAndRemember (file);
        });
    });
}

void MainComponent::saveProjectAndRemember (const juce::File& file)
{
    if (saveProject (file))
        recentFiles.addFile (file, true);
}

//==============================================================================
void MainComponent::open()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Open Project", juce::File(), projectPattern, false);

    juce::Component::SafePointer<MainComponent> self (this);
    const KeyboardFocusReturn focusReturn (*this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self, focusReturn] (const juce::FileChooser& chooser)
    {
        focusReturn.restore();
        if (self == nullptr || chooser.getResult() == juce::File())
            return;

        const auto file = chooser.getResult().withFileExtension (projectExtension);

        if (file.existsAsFile() && self->openProject (file))
            self->recentFiles.addFile (file, true);
    });
}

bool MainComponent::openProject (const juce::File& file)
{
    juce::FileInputStream fileStream (file);

    if (! file.existsAsFile() || ! fileStream.openedOk())
        return false;

    // The chunk reader takes a few bytes at a time: unbuffered, each would be a system call.
    juce::BufferedInputStream stream (fileStream, 1 << 16);
    return openProjectFromStream (stream);
}

bool MainComponent::openProjectFromStream (juce::InputStream& stream)
{
    // A stream that cannot be the project changes nothing: the current one plays on.
    const auto problem = checkProjectStream (stream);

    if (problem != VOXE::GraphFile::opened)
    {
        showProjectAlert (alertTextFor (problem));
        return false;
    }

    const ScopedWaitCursor wait;
    newProject (false);

    // The graph is empty, so no note holds an id: the restored ones are numbered afresh.
    eventIdGenerator.reset();

    // Blocks render while the graph is restored: each change goes in under its locks.
    // The stream is checked again, as it is read: a file under it may have changed since.
    const auto result = VOXE::readGraphFromStream (*rootGraph, stream);

    if (result == VOXE::GraphFile::opened)
    {
        applyProjectMetadata();
    }
    else
    {
        // Whatever part of the graph came back is no project: an empty one, as after "New".
        rootGraph->init();
        addIOPinsToGraph();
        showProjectAlert (alertTextFor (result).isNotEmpty() ? alertTextFor (result)
                                                             : juce::String (unsupportedVersionMessage));
    }

    postGraphLoad (rootGraph);

    if (graphEditor != nullptr)
        graphEditor->setGraph (rootGraph);

    reopenEditors = true;
    return result == VOXE::GraphFile::opened;
}

void MainComponent::postGraphLoad (VOXE::Graph* graph)
{
    // The services renumber each module's notes the first time they serve it (the
    // restore already told them of the new modules); this catches any they missed.
    if (graph != nullptr && graph == pianoRollServices->getGraph())
        pianoRollServices->serveAllModules();
}

//==============================================================================
bool MainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // The names come from another program: only an absolute path is taken for a file.
    return files.size() == 1 && juce::File::isAbsolutePath (files[0])
        && juce::File (files[0]).hasFileExtension (projectExtension);
}

void MainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // Dropped projects stay out of the recent files.
    if (isInterestedInFileDrag (files))
        openProject (juce::File (files[0]));
}

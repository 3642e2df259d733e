/*
 * Shows a plugin list as a table and lets a header click reorder the list itself. Rows are read
 * straight from the shared list pointer when they are painted, with no copy kept here, so the
 * pointer must stay valid until it is replaced. One column id ties a header entry to its cell text
 * and its comparison, so a new column needs an entry in the layout table and a case in both
 * switches. Sorting goes through a comparator and writes the result back into the list.
 */
#include "audio/plugins/plugin_scanner/PluginsTable.h"

namespace
{
    struct ColumnLayout
    {
        const char* title;
        // Must not be 0, which the table header uses for "no column"; the ColumnId values start at
        // 1.
        int id;
        int width;
        // Where this equals the width, as with 60 and 60, the user can narrow the column but not
        // widen it.
        int maximumWidth;
    };

    // In display order. The file columns come first: when a scan goes wrong, where
    // the file lies is what the user needs to see.
    const ColumnLayout columns[] =
    {
        { "Directory",      PluginsTable::directoryColumn,          100, 1000 },
        { "Filename",       PluginsTable::filenameColumn,           150, 1000 },
        { "Verified",       PluginsTable::verifiedColumn,            60,   60 },
        { "Name",           PluginsTable::nameColumn,               150, 1000 },
        { "Format",         PluginsTable::formatColumn,              70,   70 },
        { "Manufacturer",   PluginsTable::manufacturerColumn,       150, 1000 },
        { "Instrument/FX",  PluginsTable::instrumentOrEffectColumn, 150,  150 },
        { "Inputs/Outputs", PluginsTable::inputsAndOutputsColumn,   150,  150 },
        { "Latency",        PluginsTable::latencyColumn,            150,  150 }
    };

    constexpr int minimumColumnWidth = 30;

    /** Whether the type names a plugin file; other formats name their plugins by
        identifiers that are no paths. */
    bool isFileBased (const PluginDescriptionEx& type)
    {
        // The prefix also covers "VST3"; the match is case-sensitive.
        return type.pluginFormatName.startsWith ("VST");
    }

    /** The plugin's file. Saved lists can hold anything, so the path is taken as it
        stands rather than checked. */
    juce::File pluginFile (const PluginDescriptionEx& type)
    {
        return juce::File::createFileWithoutCheckingPath (type.fileOrIdentifier);
    }

    // The input count doubles as the scan outcome: negative marks stand for a missing or bad
    // result, while a real count, 0 included, reads as "OK".
    juce::String verifiedText (int inputCountOrMark)
    {
        switch (inputCountOrMark)
        {
            case -3: return "No";
            case -1: return "FAILED";
            case -2: return "CRASHED";
            default: return "OK";
        }
    }

    // Reduces a difference to -1, 0 or 1, so that multiplying by a direction of -1 cannot
    // overflow, as negating the lowest int would.
    int sign (int value) noexcept
    {
        return (value > 0) - (value < 0);
    }
}

//==============================================================================
PluginsTable::PluginsTable()
    : juce::TableListBox ("PluginsTable", nullptr)
{
    // This table is its own model; as a ListBoxModel it answers getNumRows the same way.
    setModel (this);

    for (auto& column : columns)
        getHeader().addColumn (column.title, column.id, column.width, minimumColumnWidth, column.maximumWidth);

    setColour (juce::ListBox::backgroundColourId, juce::Colours::black.withAlpha (0.75f));
}

PluginsTable::~PluginsTable() = default;

void PluginsTable::setKnownPluginList (PluginListEx* list)
{
    knownPlugins = list;
    updateContent();
    // A new list with the same number of rows still needs its cells drawn again.
    repaint();
}

//==============================================================================
juce::String PluginsTable::getCellText (const PluginDescriptionEx& type, int columnId)
{
    switch (columnId)
    {
        case directoryColumn:
            return isFileBased (type) ? pluginFile (type).getParentDirectory().getFullPathName() : juce::String();

        case filenameColumn:
            return isFileBased (type) ? pluginFile (type).getFileName() : juce::String();

        case verifiedColumn:
            return verifiedText (type.numInputChannels);

        case nameColumn:
            return type.name;

        case formatColumn:
            return type.pluginFormatName;

        case manufacturerColumn:
            return type.manufacturerName;

        case instrumentOrEffectColumn:
            return type.hasScanMark() ? juce::String() : juce::String (type.isInstrument ? "Instrument" : "FX");

        case inputsAndOutputsColumn:
            // Without the check a crashed plugin would show its mark as a channel count, starting
            // with "-2/".
            return type.hasScanMark() ? juce::String()
                                      : juce::String (type.numInputChannels) + "/" + juce::String (type.numOutputChannels);

        case latencyColumn:
            return type.hasScanMark() ? juce::String() : juce::String (type.latency);

        default:
            return {};
    }
}

//==============================================================================
PluginsTable::SortComparator::SortComparator (int column, bool forwards) noexcept
    : columnId (column), direction (forwards ? 1 : -1)
{
}

int PluginsTable::SortComparator::compareElements (const PluginDescriptionEx& a, const PluginDescriptionEx& b) const
{
    int result = 0;

    switch (columnId)
    {
        case manufacturerColumn:
            // The comparison is case-sensitive, so forwards "Zoom" goes before "abc".
            result = a.manufacturerName.compare (b.manufacturerName);
            break;

        case nameColumn:
            result = a.name.compare (b.name);
            break;

        case instrumentOrEffectColumn:
            // Forwards, effects (0) come before instruments (1).
            result = (a.isInstrument ? 1 : 0) - (b.isInstrument ? 1 : 0);
            break;

        case inputsAndOutputsColumn:
            // Inputs decide and outputs break ties, as long as output counts stay below 1000: 1/16
            // gives 1016 and 2/2 gives 2002, so 1/16 goes first.
            result = (a.numInputChannels * 1000 + a.numOutputChannels)
                   - (b.numInputChannels * 1000 + b.numOutputChannels);
            break;

        case directoryColumn:
        {
            const auto fileA = pluginFile (a), fileB = pluginFile (b);
            result = fileA.getParentDirectory().getFullPathName().compare (fileB.getParentDirectory().getFullPathName());

            // Plugins in the same folder are ordered by file name.
            if (result == 0)
                result = fileA.getFileName().compare (fileB.getFileName());

            break;
        }

        case filenameColumn:
            result = pluginFile (a).getFileName().compare (pluginFile (b).getFileName());
            break;

        case verifiedColumn:
            // The marks (-3 not verified, -2 crashed, -1 failed) sort before every real count.
            result = a.numInputChannels - b.numInputChannels;
            break;

        case formatColumn:
            result = a.pluginFormatName.compare (b.pluginFormatName);
            break;

        case latencyColumn:
            result = a.latency - b.latency;
            break;

        default:
            // An unknown column makes all types equal, which leaves a stable sort's order
            // unchanged.
            break;
    }

    return sign (result) * direction;
}

//==============================================================================
int PluginsTable::getNumRows()
{
    return knownPlugins != nullptr ? knownPlugins->getNumTypes() : 0;
}

void PluginsTable::paintRowBackground (juce::Graphics&, int, int, int, bool)
{
    // No row highlight: the grid drawn by paintCell is all the rows need.
}

void PluginsTable::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    // The table may ask for a row past the end of the list, for instance after the list shrank but
    // before updateContent() ran.
    const auto* type = knownPlugins != nullptr ? knownPlugins->getType (rowNumber) : nullptr;

    if (type == nullptr)
        return;

    g.setColour (juce::Colours::white.withAlpha (0.25f));
    // Starting at -1 puts the left and top edges outside the cell, so just the right and bottom
    // lines show and neighbouring cells don't double them.
    g.drawRect (-1, -1, width + 1, height + 1, 1);

    g.setColour (juce::Colours::white);
    g.drawText (getCellText (*type, columnId), 2, 0, width - 4, height, juce::Justification::centredLeft, false);
}

void PluginsTable::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    if (knownPlugins == nullptr || newSortColumnId == 0)
        return;

    // This is a copy, so the types survive the clear() below.
    auto types = knownPlugins->getTypes();
    SortComparator comparator (newSortColumnId, isForwards);
    // Passing true keeps equal types in their present order, so sorting by name and then by
    // manufacturer leaves names ordered within a manufacturer.
    types.sort (comparator, true);

    knownPlugins->clear();

    for (auto& type : types)
        knownPlugins->addType (type);

    updateContent();
    repaint();
}

#pragma once

#include "audio/plugins/PluginListEx.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The known plugin types as a table, one row per type, with the state each one's
    scan left it in. Sorting by a column reorders the list itself, so the order the
    user picks is the order that is saved.

    The table does not watch the list: whoever changes it calls updateContent().
    Message thread only.
*/
class PluginsTable : public juce::TableListBox,
                     private juce::TableListBoxModel
{
public:
    enum ColumnId
    {
        manufacturerColumn = 1,
        nameColumn,
        instrumentOrEffectColumn,
        inputsAndOutputsColumn,
        directoryColumn,
        filenameColumn,
        verifiedColumn,
        formatColumn,
        latencyColumn
    };

    PluginsTable();
    ~PluginsTable() override;

    /** The list shown (not owned; null shows nothing). */
    void setKnownPluginList (PluginListEx* list);
    PluginListEx* getKnownPluginList() const noexcept      { return knownPlugins; }

    /** What the column's cell shows for the type. */
    static juce::String getCellText (const PluginDescriptionEx& type, int columnId);

    /** Orders two types as sorting by a column does: negative when a goes first. */
    struct SortComparator
    {
        SortComparator (int columnId, bool forwards) noexcept;
        int compareElements (const PluginDescriptionEx& a, const PluginDescriptionEx& b) const;

        int columnId;
        int direction;      // 1 forwards, -1 backwards
    };

    //==============================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;

    /** Sorts the list itself; types that compare equal keep their order. */
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

private:
    PluginListEx* knownPlugins = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginsTable)
};

#pragma once

#include <juce_data_structures/juce_data_structures.h>

/**
    Base of the envelope and piano-roll undo actions: an UndoableAction with three
    opaque slots that the derived actions may use as they see fit. All start out null.
*/
class UndoableActionEx : public juce::UndoableAction
{
public:
    UndoableActionEx() = default;
    ~UndoableActionEx() override;

    void* userData1 = nullptr;
    void* userData2 = nullptr;
    void* userData3 = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE (UndoableActionEx)
};

//==============================================================================
/**
    The application's undo history: a list of named transactions, each a list of
    actions performed together.

    The history keeps at most a budget of units (the sum of the actions'
    getSizeInUnits), but never fewer than a minimum number of transactions, so a few
    huge edits cannot wipe out the whole history. Consecutive actions of a
    transaction may coalesce into one (UndoableAction::createCoalescedAction), and
    listeners hear of every action before it is performed or undone and may add
    actions of their own.

    The manager owns every action handed to perform, whatever happens to it: it is
    stored, merged away or deleted.

    Message thread only.
*/
class UndoManagerEx
{
public:
    //==============================================================================
    class Listener
    {
    public:
        /** Called before an action is performed. A non-null result is an extra action
            that the manager performs (and takes ownership of) first, in the same
            transaction, so that it is undone after the action asked for. */
        virtual juce::UndoableAction* aboutToPerformUndoableAction (juce::UndoableAction* action);

        /** Called before each action of a transaction is undone, last action first. */
        virtual void aboutToUndoUndoableAction (juce::UndoableAction* action);

    protected:
        // Listeners are never deleted through this interface.
        ~Listener() = default;
    };

    //==============================================================================
    UndoManagerEx (int maxUnits, int minTransactions);
    virtual ~UndoManagerEx();

    /** Sets the unit budget and the number of transactions that are always kept (each
        at least 1). The history is trimmed when the next action is stored. */
    void setMaxNumberOfStoredUnits (int maxUnits, int minTransactions);

    /** Performs an action and stores it in the current transaction. Listeners are
        asked first and their extra actions are performed before this one. A non-empty
        name becomes the name of the next new transaction; a transaction that is
        already open keeps its name.

        Takes ownership of the action in every case. Returns false, deleting the
        action, when it is null, when its perform fails, or when called from inside an
        action while undo or redo runs.
    */
    virtual bool perform (juce::UndoableAction* action, const juce::String& name = {});

    /** The next action performed opens a new transaction with this name. Calling it
        again before any action only replaces the pending name. */
    void beginNewTransaction (const juce::String& name = {});

    /** Sets the name that the next new transaction gets; an open transaction keeps
        the name it was opened with. */
    void setCurrentTransactionName (const juce::String& name);

    /** Undoes the transaction before the current position, last action first.
        Returns false when there is nothing to undo or when an action fails to undo;
        a failure leaves the model as the actions left it and clears the history. */
    virtual bool undo();

    /** Performs the transaction at the current position again, first action first.
        Returns false when there is nothing to redo or when an action fails; a failure
        clears the history. */
    virtual bool redo();

    /** Hooks called just before each action is undone or performed again. */
    virtual void aboutToUndo (juce::UndoableAction* action);
    virtual void aboutToRedo (juce::UndoableAction* action);

    bool canUndo() const;
    bool canRedo() const;

    /** The name of the transaction that undo would revert, or empty. */
    juce::String getUndoDescription() const;

    /** The name of the transaction that redo would perform, or empty. */
    juce::String getRedoDescription() const;

    /** Deletes every transaction with its actions. The pending transaction name and
        whether the next action opens a new transaction stay as they are. */
    void clearUndoHistory();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    int getNumberOfUnitsTakenUpByStoredCommands() const;

    /** Undoes the open transaction; false (doing nothing) when the next action would
        open a new transaction anyway. */
    bool undoCurrentTransactionOnly();

    /** The actions of the open transaction: none when there is no transaction before
        the current position or the next action would open a new one. */
    int getNumActionsInCurrentTransaction() const;
    void getActionsInCurrentTransaction (juce::Array<const juce::UndoableAction*>& actionsFound) const;

private:
    using Transaction = juce::OwnedArray<juce::UndoableAction>;

    bool performInternal (juce::UndoableAction* action, const juce::String& name);
    Transaction& openTransactionForNewAction();
    void coalesceWithLastAction (Transaction& transaction, juce::UndoableAction*& action);
    void dropRedoTransactions();
    void trimOldestTransactions();
    void subtractUnitsOf (const Transaction& transaction);
    bool isInsideUndoOrRedo (const char* operation) const;

    juce::OwnedArray<Transaction> transactions;
    juce::StringArray transactionNames;
    juce::String currentTransactionName;
    int totalUnitsStored = 0;
    int maxNumUnits = 1;
    int minimumTransactions = 1;
    int nextIndex = 0;
    bool newTransaction = true;
    bool reentrancyCheck = false;
    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (UndoManagerEx)
};

/*
 * Keeps the history as a list of transactions with a position, nextIndex: those below it can be
 * undone, those from it on can be redone. An action given to perform runs first and is stored only
 * if it succeeds, in the transaction just below the position or in a new one when newTransaction
 * is set. Storing it drops the redo part, then trims the oldest transactions to the unit budget.
 * undo and redo move the position by one and leave newTransaction set. The names run parallel to
 * the transactions, and totalUnitsStored has to follow what is added or removed.
 */
#include "misc/UndoManagerEx.h"

UndoableActionEx::~UndoableActionEx() = default;

//==============================================================================
juce::UndoableAction* UndoManagerEx::Listener::aboutToPerformUndoableAction (juce::UndoableAction*)
{
    return nullptr;
}

void UndoManagerEx::Listener::aboutToUndoUndoableAction (juce::UndoableAction*) {}

//==============================================================================
UndoManagerEx::UndoManagerEx (int maxUnits, int minTransactions)
{
    setMaxNumberOfStoredUnits (maxUnits, minTransactions);
}

UndoManagerEx::~UndoManagerEx()
{
    clearUndoHistory();
}

void UndoManagerEx::setMaxNumberOfStoredUnits (int maxUnits, int minTransactions)
{
    maxNumUnits = juce::jmax (1, maxUnits);
    // At least 1, so trimming cannot remove the transaction just stored, even when it exceeds the
    // budget by itself.
    minimumTransactions = juce::jmax (1, minTransactions);
}

//==============================================================================
bool UndoManagerEx::perform (juce::UndoableAction* action, const juce::String& name)
{
    // A listener may add or remove listeners while it is asked, so the count is
    // read again on every step.
    for (int i = 0; i < listeners.size(); ++i)
        if (auto* extraAction = listeners.getUnchecked (i)->aboutToPerformUndoableAction (action))
            performInternal (extraAction, name);

    // The results of the extra actions are not looked at: one that fails is deleted and this
    // action still goes ahead. With a new transaction pending, the first action that succeeds
    // opens it and the rest join.
    return performInternal (action, name);
}

bool UndoManagerEx::performInternal (juce::UndoableAction* newAction, const juce::String& name)
{
    if (newAction == nullptr)
        return false;

    // From here on the action is ours, whatever happens to it.
    std::unique_ptr<juce::UndoableAction> action (newAction);

    if (name.isNotEmpty())
        currentTransactionName = name;

    // An action that performs further actions while it is being undone or redone
    // would change the very transaction that is being walked.
    if (isInsideUndoOrRedo ("perform"))
        return false;

    if (! action->perform())
        return false;

    // Looked up only after perform has succeeded, so a failed action leaves no empty transaction
    // behind and newTransaction stays as it was.
    auto& transaction = openTransactionForNewAction();
    // Released before coalescing, which may delete this object and point stored at another.
    auto* stored = action.release();
    coalesceWithLastAction (transaction, stored);

    totalUnitsStored += stored->getSizeInUnits();
    transaction.add (stored);
    newTransaction = false;

    // Redo goes first, so that its units do not push out older transactions. With five
    // transactions and two of them undone, the new one goes in at index 3, nextIndex becomes 4 and
    // the two after it are dropped.
    dropRedoTransactions();
    trimOldestTransactions();
    return true;
}

UndoManagerEx::Transaction& UndoManagerEx::openTransactionForNewAction()
{
    if (! newTransaction && nextIndex > 0)
        return *transactions.getUnchecked (nextIndex - 1);

    // Inserted before any redo transactions, which are dropped once the action is in.
    auto* transaction = transactions.insert (nextIndex, new Transaction());
    transactionNames.insert (nextIndex, currentTransactionName);
    ++nextIndex;
    return *transaction;
}

void UndoManagerEx::coalesceWithLastAction (Transaction& transaction, juce::UndoableAction*& action)
{
    auto* last = transaction.getLast();

    if (last == nullptr)
        return;

    auto* merged = last->createCoalescedAction (action);

    if (merged == nullptr)
        return;

    // The merged action may be the new action itself (every merging action of this
    // application works that way), the last action, or a third object; each of the
    // three is deleted exactly once and the merged one stays.
    if (merged != action)
        delete action;

    // Read before removeLast, which deletes the last action unless it is the merged one. The
    // caller then counts the merged action's units and appends it.
    totalUnitsStored -= last->getSizeInUnits();
    transaction.removeLast (1, merged != last);
    action = merged;
}

void UndoManagerEx::dropRedoTransactions()
{
    while (nextIndex < transactions.size())
    {
        subtractUnitsOf (*transactions.getLast());
        transactions.removeLast();
        transactionNames.remove (transactionNames.size() - 1);
    }
}

void UndoManagerEx::trimOldestTransactions()
{
    // With a budget of 100, a minimum of 2 and transactions of 60, 50 and 30 units, the total of
    // 140 drops the first, and 80 then fits. nextIndex goes down with each removal because the
    // later transactions shift.
    while (nextIndex > 0
           && totalUnitsStored > maxNumUnits
           && transactions.size() > minimumTransactions)
    {
        subtractUnitsOf (*transactions.getFirst());
        transactions.remove (0);
        transactionNames.remove (0);
        --nextIndex;
    }
}

// Must run while the transaction is still in the list, since removing it deletes the actions whose
// sizes are read here.
void UndoManagerEx::subtractUnitsOf (const Transaction& transaction)
{
    for (int i = transaction.size(); --i >= 0;)
        totalUnitsStored -= transaction.getUnchecked (i)->getSizeInUnits();
}

bool UndoManagerEx::isInsideUndoOrRedo (const char* operation) const
{
    if (! reentrancyCheck)
        return false;

    juce::Logger::writeToLog ("Undo manager: " + juce::String (operation) + " refused while undoing or redoing");
    jassertfalse;
    return true;
}

//==============================================================================
void UndoManagerEx::beginNewTransaction (const juce::String& name)
{
    newTransaction = true;
    currentTransactionName = name;
}

void UndoManagerEx::setCurrentTransactionName (const juce::String& name)
{
    currentTransactionName = name;
}

//==============================================================================
bool UndoManagerEx::undo()
{
    // Undoing from inside an action would move the position under the loop below.
    if (nextIndex <= 0 || isInsideUndoOrRedo ("undo"))
        return false;

    bool failed = false;

    {
        // While this is set, perform, undo and redo refuse to run. The block ends before the
        // history is cleared or the position moves, so the flag is restored by then.
        const juce::ScopedValueSetter<bool> insideUndo (reentrancyCheck, true);
        auto& transaction = *transactions.getUnchecked (nextIndex - 1);

        for (int i = transaction.size(); --i >= 0;)
        {
            auto* action = transaction.getUnchecked (i);

            for (int l = 0; l < listeners.size(); ++l)
                listeners.getUnchecked (l)->aboutToUndoUndoableAction (action);

            aboutToUndo (action);

            if (! action->undo())
            {
                failed = true;
                break;
            }
        }
    }

    if (failed)
    {
        // The model is somewhere between two states; no transaction can be trusted to
        // apply to it any more.
        juce::Logger::writeToLog ("Undo manager: an action failed to undo, history cleared");
        jassertfalse;
        clearUndoHistory();
    }
    else
    {
        --nextIndex;
    }

    // Also empties the pending name. Without this the next action could be added to, or merged
    // into, the older transaction now below the position.
    beginNewTransaction();
    return ! failed;
}

bool UndoManagerEx::redo()
{
    if (nextIndex >= transactions.size() || isInsideUndoOrRedo ("redo"))
        return false;

    bool failed = false;

    {
        const juce::ScopedValueSetter<bool> insideRedo (reentrancyCheck, true);
        auto& transaction = *transactions.getUnchecked (nextIndex);

        for (auto* action : transaction)
        {
            // Unlike undo, redo does not tell the listeners; this hook is the only notice.
            aboutToRedo (action);

            if (! action->perform())
            {
                failed = true;
                break;
            }
        }
    }

    if (failed)
    {
        juce::Logger::writeToLog ("Undo manager: an action failed to redo, history cleared");
        jassertfalse;
        clearUndoHistory();
    }
    else
    {
        ++nextIndex;
    }

    beginNewTransaction();
    return ! failed;
}

void UndoManagerEx::aboutToUndo (juce::UndoableAction*) {}
void UndoManagerEx::aboutToRedo (juce::UndoableAction*) {}

//==============================================================================
bool UndoManagerEx::canUndo() const
{
    return nextIndex > 0;
}

bool UndoManagerEx::canRedo() const
{
    return nextIndex < transactions.size();
}

juce::String UndoManagerEx::getUndoDescription() const
{
    return canUndo() ? transactionNames[nextIndex - 1] : juce::String();
}

juce::String UndoManagerEx::getRedoDescription() const
{
    return canRedo() ? transactionNames[nextIndex] : juce::String();
}

void UndoManagerEx::clearUndoHistory()
{
    transactions.clear();
    transactionNames.clear();
    totalUnitsStored = 0;
    // At zero the next action opens a new transaction even if newTransaction is false.
    nextIndex = 0;
}

//==============================================================================
void UndoManagerEx::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void UndoManagerEx::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

int UndoManagerEx::getNumberOfUnitsTakenUpByStoredCommands() const
{
    return totalUnitsStored;
}

//==============================================================================
bool UndoManagerEx::undoCurrentTransactionOnly()
{
    // undo sets newTransaction, so a second call in a row returns false instead of reverting an
    // older transaction.
    return newTransaction ? false : undo();
}

int UndoManagerEx::getNumActionsInCurrentTransaction() const
{
    if (newTransaction || nextIndex <= 0)
        return 0;

    return transactions.getUnchecked (nextIndex - 1)->size();
}

void UndoManagerEx::getActionsInCurrentTransaction (juce::Array<const juce::UndoableAction*>& actionsFound) const
{
    if (newTransaction || nextIndex <= 0)
        return;

    // Appends to whatever the array already holds. The manager keeps ownership, so the pointers
    // are valid only while the actions stay in the history.
    for (auto* action : *transactions.getUnchecked (nextIndex - 1))
        actionsFound.add (action);
}

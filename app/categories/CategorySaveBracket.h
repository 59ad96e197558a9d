#pragma once
// One user action, one save: the category, payee and tag panes run each
// action (a drop, a merge, a delete) with saving held and save once at the
// end. A save that fails takes every unsaved change of the action back, so
// the store and the screens agree again: the screens rebuild from "User
// switched", the log says why, and the user is told in the words of the key
// given.
//
// In the multi-edit form the bracket is also the facade's transactions
// multi-edit: external events are held and the balance events follow the
// save, as the facade's own bulk edits do.
#include "core/manager/BalanceSnapshot.h"

#include <QString>
#include <memory>

class HeldStepsProgress;
class ManagedObjectContext;
class TalloraManager;

class CategorySaveBracket {
public:
    enum class Mode { Plain, TransactionsMultiEdit };
    explicit CategorySaveBracket(Mode mode = Mode::Plain);
    ~CategorySaveBracket();
    CategorySaveBracket(const CategorySaveBracket&) = delete;
    CategorySaveBracket& operator=(const CategorySaveBracket&) = delete;

    // Ends the bracket with its one save; answers whether it held. On
    // failure the alert with the key's text is shown (after the bracket is
    // closed), unless the key is empty.
    bool commit(const QString& failureKey);
    bool isOpen() const { return open_; }
    // For an action done in slices: writes what the slices so far changed
    // into one held store transaction, so that the closing save has only the
    // last slice left to write and the window never waits for the whole
    // action at once. The store's worker writes each slice while the next one
    // is made here. Nothing reaches the file before commit, and a failure
    // (here or on the worker) takes every slice back with the rest.
    void writeSlice();
    // Whether the store's worker is still writing slices: the commit would
    // wait for them.
    bool isWritingSlices() const;
    // Undoes every unsaved change of the store and has every screen rebuild.
    static void takeBackUnsavedChanges();
    // The shared facade's store context; null without one.
    static ManagedObjectContext* storeContext();

private:
    std::shared_ptr<const HeldStepsProgress> writtenSlices() const;
    TalloraManager* facade_ = nullptr;
    Mode mode_;
    BalanceSnapshot snapshot_;
    bool open_ = false;
    bool holdsSave_ = false;
};

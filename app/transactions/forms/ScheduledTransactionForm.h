#pragma once
// What the transaction window hands to the forms of a window opened for
// scheduled transactions, besides what every form takes: a schedule to edit
// or duplicate and an ordinary transaction to turn into a schedule. The
// scheduled forms implement it; the window passes each call to all its forms.
#include <memory>

class ScheduledTransactionHandler;
class Transaction;

class ScheduledTransactionForm {
public:
    virtual ~ScheduledTransactionForm() = default;
    virtual void setTransactionHandlerToEdit(const std::shared_ptr<ScheduledTransactionHandler>& handler) = 0;
    virtual void setTransactionHandlerToDuplicate(const std::shared_ptr<ScheduledTransactionHandler>& handler) = 0;
    virtual void setTransactionToConvert(const std::shared_ptr<Transaction>& t) = 0;
};

/*
 * Builds small ledgers for tests and records what a search returns. The helpers insert objects
 * into the fixture's context and give accounts, payees, categories and tags to its user.
 * Transactions reach the user through their account, so an account has to exist before add is
 * called, and a transaction before a category is assigned to it. Nothing here saves: rows stay in
 * memory until a test calls save on the context. The recorder keeps the results of both kinds of
 * search so that a test can compare them as descriptions.
 */
#pragma once
// A shared facade over a fresh store, with helpers that put accounts,
// transactions, budgets and scheduled transactions of the current user
// straight into its context.
#include "core/manager/ReferenceDataFixture.h"
#include "core/manager/SearchManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/LinkedEntities.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Tag.h"
#include "core/model/TransactionKinds.h"
#include "platform/store/ManagedObjectContext.h"

#include <QStringList>

class LedgerFixture : public ReferenceDataFixture {
protected:
    // Goes up by one with each transaction added, so creation dates differ and follow the order of
    // the calls, whatever the transactions' own dates are.
    double nextCreation = 5000;

    // entity must name a kind of TLAccount, because the result of the cast is used directly.
    std::shared_ptr<TLAccount> account(const QString& name, const QString& currency = QStringLiteral("USD"),
                                       const QString& entity = QStringLiteral("CashAccount"))
    {
        auto a = std::dynamic_pointer_cast<TLAccount>(context().insertNewObject(entity));
        a->setName(name);
        a->setCurrencyName(currency);
        a->setUser(user);
        return a;
    }

    // A null desc leaves the description unset, while an empty but non-null one is stored. Status
    // defaults to 2, which the date range tests treat as cleared.
    template <typename T = WithdrawTransaction>
    std::shared_ptr<T> add(const std::shared_ptr<TLAccount>& a, double amount, double date, const QString& desc = {}, int status = 2)
    {
        auto t = context().insertNewObject<T>();
        t->setAccount(a);
        t->setAmount(amount);
        t->setDate(Date(date));
        t->setObjectCreationDate(Date(nextCreation++));
        t->setStatus(status);
        if (!desc.isNull())
            t->setDesc(desc);
        return t;
    }

    std::shared_ptr<Payee> payee(const QString& name)
    {
        auto p = context().insertNewObject<Payee>();
        p->setName(name);
        p->setUser(user);
        return p;
    }

    std::shared_ptr<TLCategory> category(const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr)
    {
        auto c = context().insertNewObject<TLCategory>();
        c->setName(name);
        c->setType(1);
        c->setUser(user);
        if (parent)
            c->setParentCategory(parent);
        return c;
    }

    // A transaction is set on the line, while a scheduled handler takes the line into its own
    // collection. Split lines of one owner are given different numbers.
    void assign(const std::shared_ptr<ManagedObject>& owner, const std::shared_ptr<TLCategory>& c, int number = 0)
    {
        auto line = context().insertNewObject<CategoryAssigment>();
        line->setCategory(c);
        line->setAssigmentNumber(number);
        if (auto t = std::dynamic_pointer_cast<Transaction>(owner))
            line->setTransaction(t);
        else if (auto s = std::dynamic_pointer_cast<ScheduledTransactionHandler>(owner))
            s->addCategoriesAssigmentsObject(line);
    }

    std::shared_ptr<Tag> tag(const QString& name)
    {
        auto t = context().insertNewObject<Tag>();
        t->setName(name);
        t->setUser(user);
        return t;
    }

    // An option that the settings lack is skipped without failing the test.
    void enableAllSearchFields()
    {
        auto settings = user->appSettings();
        for (const char* name : {"useDescriptionInForm", "usePayeeInForm", "useMemo", "useCategoryInForm", "tags"})
            if (auto option = settings->customFormOptionWithName(QString::fromLatin1(name)))
                option->setValue(1);
    }
};

// Records what a search answered.
struct SearchRecorder : SearchThreadDelegate {
    // Counts answers of both overloads, so a test can tell an empty answer from none at all.
    int calls = 0;
    bool emptySource = false;
    std::vector<std::shared_ptr<Transaction>> rows;
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> scheduled;
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>& result, bool isEmptySource) override
    {
        ++calls;
        // Copying the vector of shared pointers keeps the rows alive after the search has dropped
        // its result.
        rows = result;
        emptySource = isEmptySource;
    }
    // Replaces only the scheduled list. Rows from an earlier transaction search stay, and descs
    // would then list both.
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& result, bool isEmptySource) override
    {
        ++calls;
        scheduled = result;
        emptySource = isEmptySource;
    }
    // Transactions come first, then scheduled ones, each in the order the search gave them.
    QStringList descs() const
    {
        QStringList out;
        for (const auto& t : rows)
            out << t->desc();
        for (const auto& s : scheduled)
            out << s->desc();
        return out;
    }
};

/*
 * Flattens one user's object graph into a list of strings that can be compared as a whole. dump()
 * walks from the User through accounts, transactions, categories, budgets, banks, loan plans and
 * dashboards, while small helpers turn amounts, dates, links and splits into fixed text. Card, tag
 * and monitored-account lists are sorted before they are joined, and the finished list is sorted
 * too, so the order in which a device holds those objects does not count. A caller that wants the
 * device's own categories left out takes categoryGIDs() first and hands that set to dump().
 */
#pragma once
// A canonical text of one user's book: every synchronised entity kind the
// records carry, one line per object keyed by GID, with the fields the user
// sees and the balances. Two devices in step give the same text.
#include "core/model/InvestmentEntities.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/Category.h"
#include "core/model/LoanAccount.h"
#include "core/model/LinkedEntities.h"
#include "core/model/CreditCard.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/model/ScheduledTransactionHandler.h"

#include "platform/foundation/Calendar.h"

#include <QSet>
#include <QStringList>
#include <cmath>

namespace bookdump {

// Noon of a day, in the device's zone: a date the sync date form keeps exactly.
inline Date day(int y, int m, int d)
{
    // The result is dereferenced without a check, so y, m and d have to form a real calendar date.
    DateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    c.hour = 12;
    return *Calendar::currentCalendar()->dateFromComponents(c);
}

inline QString num(double v)
{
    // Rounding to cents hides floating point residue: 74.999999 becomes 7500 / 100 and prints as
    // "75.00". Rates pass through here as well, so 0.9 and 0.904 both read "0.90".
    return QString::number(std::round(v * 100) / 100, 'f', 2);
}

inline QString when(const OptionalDate& d)
{
    // Whole seconds since 1970, rounded down, so a fraction of a second lost in storage or
    // transfer makes no difference. An unset date prints as "-".
    return d ? QString::number(qint64(std::floor(d->timeIntervalSince1970()))) : QStringLiteral("-");
}

inline QString gidOf(const std::shared_ptr<SyncObject>& o)
{
    // A null link still prints as "-", which keeps a lost link visible when two dumps are
    // compared.
    return o ? o->GID() : QStringLiteral("-");
}

inline QString split(const std::shared_ptr<Transaction>& t)
{
    // Categories and amounts pair up by index, and a category without an amount counts as 0.
    // Sorting makes the order of the parts irrelevant: categories K and F with 60 and 15 give
    // "F:15.00,K:60.00".
    QStringList parts;
    const auto categories = t->categoriesArray();
    const auto money = t->categoriesMoneyArray();
    for (size_t i = 0; i < categories.size(); ++i)
        parts << categories[i]->GID() + QLatin1Char(':') + num(i < money.size() ? money[i] : 0);
    parts.sort();
    return parts.join(QLatin1Char(','));
}

// The GIDs of the categories a device makes for every new user; they are
// the device's own and never travel, so a dump leaves them out.
inline QSet<QString> categoryGIDs(const std::shared_ptr<User>& user)
{
    // Takes whatever categories the user has at the moment of the call, so it has to run before
    // the user's own categories are made or synced in; otherwise those would be left out of the
    // dump too.
    QSet<QString> out;
    for (const auto& c : user->categoriesFlatArray())
        out.insert(c->GID());
    return out;
}

inline QStringList dump(const std::shared_ptr<User>& user, const QSet<QString>& ownCategories = {})
{
    // ownCategories filters only the category lines. A split or a parent that points at one of
    // those categories still prints its GID.
    QStringList out;
    for (const auto& g : user->groups())
        out << QStringLiteral("group %1 %2 id=%3").arg(g->GID(), g->name()).arg(g->groupId());
    for (const auto& a : user->accounts()) {
        QStringList cards;
        for (const auto& c : a->creditCardsArray())
            cards << c->GID();
        cards.sort();
        out << QStringLiteral("account %1 %2 %3 %4 open=%5 bal=%6 group=%7 cards=%8")
                   .arg(a->GID(), a->entity()->name(), a->name(), a->currencyName(), num(a->openingBalance().value_or(0)),
                        num(a->ballance()))
                   .arg(a->groupID())
                   .arg(cards.join(QLatin1Char(',')));
        for (const auto& t : a->transactionsHistory()) {
            QString extra;
            // Inside this if, out is the transfer and hides the list of lines. Only the
            // withdrawing side names its counterpart, as account/transaction.
            if (auto out = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t))
                extra = QStringLiteral(" to=%1/%2").arg(gidOf(out->recipientAccount()), gidOf(out->recipientTransaction()));
            if (auto refund = std::dynamic_pointer_cast<RefundTransaction>(t))
                for (const auto& link : refund->withdrawTransactionsLinks())
                    extra += QStringLiteral(" refunds=%1").arg(gidOf(link->withdrawTransaction()));
            QStringList tags = t->tagsNames();
            tags.sort();
            // Each arg() call fills the lowest markers left, so the calls must follow the
            // numbering: six strings take %1 to %6, the status %7, the last five %8 to %12. No
            // space stands before %12 because extra is either empty or brings its own.
            out << QStringLiteral("  tx %1 %2 %3 amt=%4 rate=%5 date=%6 status=%7 desc=%8 payee=%9 split=%10 tags=%11%12")
                       .arg(t->GID(), t->entity()->name(), a->GID(), num(t->amount()), num(t->currencyExchangeRate()), when(t->date()))
                       .arg(t->status())
                       .arg(t->desc(), t->payee() ? t->payee()->name() : QString(), split(t), tags.join(QLatin1Char(',')), extra);
        }
    }
    for (const auto& c : user->categoriesFlatArray())
        if (!ownCategories.contains(c->GID()))
            out << QStringLiteral("category %1 %2 parent=%3 type=%4").arg(c->GID(), c->name(), gidOf(c->parentCategory())).arg(c->type());
    for (const auto& p : user->payees())
        out << QStringLiteral("payee %1 %2").arg(p->GID(), p->name());
    for (const auto& t : user->tags())
        out << QStringLiteral("tag %1 %2").arg(t->GID(), t->name());
    for (const auto& b : user->budgets()) {
        QStringList accounts;
        for (const auto& link : b->accountsLinksToMonitor())
            accounts << gidOf(link->account());
        accounts.sort();
        QStringList transfers;
        for (const auto& t : b->transferBudgetTransactionFrom())
            transfers << QStringLiteral("%1>%2:%3").arg(t->GID(), gidOf(t->budgetTo()), num(t->amount()));
        out << QStringLiteral("budget %1 %2 open=%3 repeat=%4 accounts=%5 transfers=%6")
                   .arg(b->GID(), b->name(), num(b->openingBalance()))
                   .arg(int(b->isRepeatable()))
                   .arg(accounts.join(QLatin1Char(',')), transfers.join(QLatin1Char(',')));
    }
    for (const auto& a : user->accounts())
        for (const auto& s : a->scheduledTransactions())
            out << QStringLiteral("scheduled %1 %2 %3 amt=%4 first=%5 repeat=%6 every=%7")
                       .arg(s->GID(), s->entity()->name(), a->GID(), num(s->amount()), when(s->firstExecuteDate()))
                       .arg(int(s->isRepeatable()))
                       .arg(s->duration());
    for (const auto& a : user->accounts())
        for (const auto& c : a->creditCardsArray())
            out << QStringLiteral("card %1 type=%2 holder=%3 number=%4 account=%5").arg(c->GID()).arg(c->type()).arg(c->holderName(), c->number(), a->GID());
    for (const auto& bank : user->onlineBanks()) {
        out << QStringLiteral("onlinebank %1 %2 %3 %4").arg(bank->GID(), bank->serviceId(), bank->bankId(), bank->bankName());
        for (const auto& login : bank->onlineBankUsers()) {
            // The hash is the stored, sealed text, not the opened login key, so a login sealed
            // again under another key changes this line although the key inside is the same.
            out << QStringLiteral("  login %1 %2 status=%3 hash=%4").arg(login->GID(), login->userId()).arg(login->status()).arg(login->loginHash());
            for (const auto& online : login->onlineBankAccounts())
                out << QStringLiteral("    online %1 id=%2 account=%3 deleted=%4")
                           .arg(online->GID(), online->accountId(), gidOf(online->account()), online->deletedOBTransactionsIDsArray().join(','));
        }
    }
    for (const auto& a : user->accounts()) {
        if (auto loan = std::dynamic_pointer_cast<LoanAccount>(a))
            if (auto plan = loan->paymentPlan()) {
                // Plan lines are condensed to their count and the sum of their payments, which is
                // enough to notice a missing or doubled line.
                double paid = 0;
                for (const auto& line : plan->paymentPlanItems())
                    paid += line->paymentAmount();
                out << QStringLiteral("plan %1 loan=%2 apr=%3 months=%4 lines=%5 total=%6")
                           .arg(plan->GID(), a->GID(), num(plan->apr()))
                           .arg(plan->durationMonths())
                           .arg(plan->paymentPlanItems().size())
                           .arg(num(paid));
            }
        if (auto investment = std::dynamic_pointer_cast<InvestmentAccount>(a))
            for (const auto& h : investment->investmentHoldings())
                out << QStringLiteral("holding %1 %2 %3 shares=%4 price=%5").arg(h->GID(), a->GID(), h->symbol(), num(h->numberOfShares()), num(h->pricePerShare()));
    }
    for (const auto& d : user->dashboards()) {
        QStringList accounts;
        for (const auto& a : d->accounts())
            accounts << a->GID();
        accounts.sort();
        out << QStringLiteral("dashboard %1 type=%2 order=%3 width=%4 accounts=%5").arg(d->GID()).arg(d->type()).arg(d->order()).arg(d->widthType()).arg(accounts.join(','));
    }
    // Sorting mixes the levels: leading spaces sort before letters, so all "online" lines come
    // first, then logins and transactions, and only then accounts and the rest. A transaction
    // therefore carries its account's GID, as its place no longer tells where it belongs.
    out.sort();
    return out;
}

} // namespace bookdump

/*
 * Fills one user with a linked book through the facade and its budget, schedule and investment
 * services, and ends with a save. Objects are made in order of dependence: accounts and categories
 * come before the transactions that use them, the expense before its refund, both budgets before
 * the transfer between them, and the buy before the sell. Local variables carry each object to the
 * later ones that refer to it. A failed assertion returns from the function but not from the
 * calling test, so callers check HasFatalFailure() before going on with a half-made book.
 */
#pragma once
// The book of the whole-book tests: every kind of object the records carry,
// with the shapes that trip appliers up. Six account kinds (one of them in a
// group, a loan with its plan), the nine transaction kinds (a split over a
// parent's child, tags, a refund, a cross-currency transfer, a
// reconciliation, a budget transfer, a buy and a sell), budgets, a card,
// scheduled transactions of both directions, a holding, a dashboard widget,
// a bank login, a saved report, changed settings and a PIN.
#include "BookDump.h"
#include "support/OperationFieldsBuilder.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/investments/InvestmentsService.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/LoanAccount.h"
#include "core/planning/FacadeBudgets.h"
#include "core/planning/TalloraManagerST.h"
#include "core/reports/CustomReport.h"

#include <gtest/gtest.h>

namespace roundtrip {

using bookdump::day;
using testsupport::AccountEntry;
using testsupport::TransactionEntry;
using testsupport::TransferEntry;

// Makes the book for the user and saves it; fails the running test (fatally)
// where an object cannot be made.
inline void makeBook(TalloraManager* facade, const std::shared_ptr<User>& user)
{
    // Type 1 is used for the spending categories and 2 for the income one; without a parent the
    // category stands at the top level.
    auto category = [&](const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr, int type = 1) {
        return facade->createCategoryForUser(user, name, QStringLiteral("tl2_category_icon_12"), parent, type);
    };
    auto group = facade->createAccountGroupWithName(QStringLiteral("Everyday"), user, QStringLiteral("USD"));
    ASSERT_TRUE(group);
    auto cash = AccountEntry().name("Wallet").currency("USD").openingBalance(40).group(group->groupId()).createCash(*facade, user);
    auto cheque = facade->createBankChequeAccountForUser(user, "Cheque", "main", 1000.0, "USD", 0, group->groupId(), true, true, {}, true,
                                                         QString(), {}, 50.0, false);
    // Held in EUR while the cheque account is in USD, which is what makes the later transfer
    // between them cross currencies.
    auto saving = facade->createBankSavingsAccountForUser(user, "Savings", QString(), 5000.0, "EUR", 0, -1, true, false, {}, true,
                                                          QString(), {}, std::nullopt, false);
    // Opens at -100, so the card already owes money before its first purchase.
    auto credit = AccountEntry().name("Visa").currency("USD").openingBalance(-100).creditLimit(500).createCreditCard(*facade, user);
    auto investment = facade->createInvestmentAccountForUser(user, "Broker", QString(), 250, day(2025, 1, 2), "USD", -1, true, false,
                                                             true, QString(), {});
    ASSERT_TRUE(cash && cheque && saving && credit && investment);

    // A parent with two children: the split below books on the children, and the saved report
    // later names the parent together with one child.
    auto food = category(QStringLiteral("Kitchen"));
    auto groceries = category(QStringLiteral("Produce"), food);
    auto eatingOut = category(QStringLiteral("Takeaway"), food);
    auto salary = category(QStringLiteral("Wages job"), nullptr, 2);
    // The expense refers to these tags by name, so the spelling must match its list.
    facade->createTagForUser(user, QStringLiteral("trip"));
    facade->createTagForUser(user, QStringLiteral("work"));

    // The split must add up to the amount: 45 + 15 = 60. The variable is kept because the refund
    // points back to this transaction.
    auto expense = TransactionEntry()
                       .account(cheque)
                       .description("Market")
                       .payee("Grocer")
                       .amount(60)
                       .date(day(2025, 3, 1))
                       .split({groceries, eatingOut}, {45, 15})
                       .tags({"trip", "work"})
                       .notes("two bags")
                       .createWithdraw(*facade);
    ASSERT_TRUE(expense);
    ASSERT_TRUE(TransactionEntry().account(cheque).description("Pay").payee("Employer").amount(2500).date(day(2025, 3, 2)).split({salary}, {2500}).createDeposit(*facade));
    // Gives back 15 of the 45 booked on the first category, so the refund is partial and its
    // category is one the expense really used.
    ASSERT_TRUE(facade->createRefundTransactionForAccount(cheque, expense, "Returned", "Grocer", QString(), std::nullopt, 0, 15, 0,
                                                          day(2025, 3, 4), {groceries}, {15}, QString(), {}, QString(), {}, QString()));
    // The rate is given because the two accounts differ in currency; the next transfer stays
    // within USD and sets none.
    ASSERT_TRUE(TransferEntry().from(cheque).to(saving).description("To savings").amount(200).rate(0.9).date(day(2025, 3, 5)).receiveDate(day(2025, 3, 5)).create(*facade));
    // The description comes from the localized template filled with the account names, not from a
    // fixed text, so it depends on the language in use.
    ASSERT_TRUE(TransferEntry().from(cheque).to(cash).description(fillPlaceholders(LSTR("TRANSFER_BETWEEN_A_B"), {"Cheque", "Wallet"})).amount(20).date(day(2025, 3, 6)).receiveDate(day(2025, 3, 6)).create(*facade));
    // The numbers follow from the wallet's history: it opens with 40 and receives 20 the day
    // before, which makes 60; 55 are counted, so the difference is -5. Changing either earlier
    // amount means changing these too.
    ASSERT_TRUE(facade->createReconcileTransactionForAccount(cash, "Counted", QString(), 55, -5, day(2025, 3, 7)));
    ASSERT_TRUE(TransactionEntry().account(credit).description("Hotel").payee("Inn").amount(120).date(day(2025, 3, 8)).split({eatingOut}, {120}).createWithdraw(*facade));

    auto budgets = FacadeBudgets::shared();
    BudgetFields monthly;
    monthly.name = QStringLiteral("Groceries budget");
    monthly.balance = 300;
    monthly.currencyName = QStringLiteral("USD");
    monthly.accountsToMonitor = {cheque};
    monthly.categoriesToMonitor = {groceries};
    monthly.startDate = day(2025, 1, 1);
    monthly.duration = 1;
    monthly.durationUnits = 8;
    auto b1 = budgets->createRepeatableBudgetForUser(user, monthly);
    // Copied after the fields are filled, so it keeps the currency, category, start date and
    // duration of the first budget; name, balance, end date and account are replaced.
    BudgetFields once = monthly;
    once.name = QStringLiteral("Holiday");
    once.balance = 900;
    once.endDate = day(2025, 12, 31);
    once.accountsToMonitor = {credit};
    auto b2 = budgets->createBudgetForUser(user, once);
    ASSERT_TRUE(b1 && b2);
    // Needs both budgets to exist, and moves 50 from the repeating one to the one with an end
    // date.
    ASSERT_TRUE(facade->createTransferTransactionFromBudget(b1, b2, "Move", QString(), 50, 1, 0, day(2025, 3, 9), {}, {}));

    ASSERT_TRUE(facade->createCreditCard(1, cheque, "4111111111111111", "A. Holder", day(2027, 5, 1), "123", std::nullopt));

    auto st = TalloraManagerST::shared();
    ScheduledTransactionFields rent;
    rent.account = cheque;
    rent.isRepeatable = true;
    rent.executeDate = day(2025, 4, 1);
    rent.duration = 1;
    rent.durationUnits = 8;
    rent.desc = QStringLiteral("Rent");
    rent.payeeName = QStringLiteral("Landlord");
    rent.categories = {groceries};
    // The amounts of a scheduled withdrawal are negative here, unlike the positive ones given to
    // the transaction builders above, and the category's share equals the whole amount.
    rent.categoriesMoney = {-700};
    rent.amount = -700;
    rent.currencyName = QStringLiteral("USD");
    ASSERT_TRUE(st->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, rent));
    // Starts as a copy of the rent, so the paying account, the repeat settings, the first date and
    // the payee carry over.
    ScheduledTransactionFields sweep = rent;
    sweep.recipientAccount = saving;
    sweep.desc = QStringLiteral("Sweep");
    // Both lists are cleared together, because they run in parallel: one sum per category. Left in
    // place, the copied -700 would contradict the amount of 100.
    sweep.categories.clear();
    sweep.categoriesMoney.clear();
    sweep.amount = 100;
    ASSERT_TRUE(st->createScheduledTransaction(TalloraManagerST::Kind::Transfer, sweep));

    // A loan with its plan, a holding bought in the broker account, a
    // dashboard widget, and a bank login behind the cheque account.
    // The plan's twelve lines and the scheduled payment from the cheque account.
    const auto lines = LoanAccount::generatePaymentPlan(9000, 4.5, 12, day(2025, 1, 1), day(2025, 2, 1), QStringLiteral("USD"),
                                                        facade->dataAccessor()->managedObjectContext());
    ASSERT_EQ(lines.size(), 12u);
    // The sum, rate, number of payments and both dates repeat what the plan was generated from; a
    // change to one has to be made in both calls, or the loan and its lines disagree.
    auto loan = facade->createLoanAccountForUser(user, "Car loan", QString(), 9000, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                 std::nullopt, false, 4.5, 12, day(2025, 1, 1), day(2025, 2, 1), cheque, groceries, eatingOut,
                                                 "Dealer", 0, QString(), lines, nullptr, false);
    ASSERT_TRUE(loan && loan->paymentPlan());
    ASSERT_EQ(loan->paymentPlan()->paymentPlanItems().size(), 12u);
    auto investments = InvestmentsService::shared();
    ASSERT_TRUE(investments);
    // Ten shares at 12.5 come to 125, which the broker account's opening 250 covers.
    ASSERT_TRUE(investments->buyInvestmentsShares(investment, QString(), "Buy ACME", "Equity", "Stock", QString(), day(2025, 3, 10), "ACME",
                                                  10, 12.5, 1));
    auto widget = facade->createDashboard(1);
    ASSERT_TRUE(widget);
    // These setters work on the widget itself, so the notification below is posted once both are
    // done and listeners see it complete.
    widget->addAccountsObject(cheque);
    widget->setTypeOfWidth(2);
    facade->postNotificationName(tallora_events::DashboardChanged, widget);
    // Bank, login and online account form a chain, each made from the one before.
    auto bank = facade->createOnlineBankForUser(user, QStringLiteral("scripted.bank"), QStringLiteral("b-1"), QStringLiteral("Main bank"));
    // The join test compares the provider's login hash with this very text, so the two must change
    // together.
    auto login = facade->createOnlineBankUserForBank(bank, QStringLiteral("login-1"), QStringLiteral("hash-1"));
    auto online = facade->createOnlineBankAccountForBankUser(login);
    ASSERT_TRUE(bank && login && online);
    online->setAccountId(QStringLiteral("77"));
    // Two entries rather than one, so a record has to keep them apart.
    online->setDeletedOBTransactionsIDsArray({QStringLiteral("x1"), QStringLiteral("x2")});
    facade->postNotificationName(tallora_events::OnlineBankAccountChanged, online);
    // Runs before the link is set, so it works on the account as it was without the bank login;
    // the notification follows once the link is there.
    cheque->saveObjectDataXML();
    cheque->setOnlineBankAccount(online);
    facade->postNotificationName(tallora_events::AccountInfoChanged, cheque);

    // A sell of part of the holding, a saved report over a category, two
    // changed display settings and a PIN.
    ASSERT_TRUE(investments->sellInvestmentsShares(investment, QString(), "Sell ACME", "Equity", "Stock", QString(), day(2025, 3, 11), "ACME",
                                                   4, 14, 1));
    auto report = facade->createCompareCategoriesReportForUser(user, true, {food, groceries}, {}, 1, 3, std::nullopt, std::nullopt, true);
    ASSERT_TRUE(report);
    ASSERT_TRUE(facade->saveCustomReport(report, QStringLiteral("Food spending")));
    facade->enableShowSeparateDepositWithdrawls(true);
    // Flips the current value instead of setting a fixed one, so the setting really changes
    // whatever its default is.
    facade->enableShowMinusSignForNegative(!facade_model::field(facade->getAppSettings(), "showMinusSignForNegative").toBool());
    ASSERT_TRUE(facade->setUserProtectionPassword(QStringLiteral("2468")));
    // Writes what is still unsaved, so the caller starts from a stored book.
    facade->saveData();
}

} // namespace roundtrip

// The pages' own rules over real importers: the CSV column options and the
// remembered mapping, the default account links and the transfer checks,
// the none-names and similar-name proposals of the category and payee
// pages, the payee-to-category masks and the duplicate actions.
#include "ImportWizardFixture.h"

#include "app/import/ImportAccountsLinkViewController.h"
#include "app/import/ImportCategoriesLinkViewController.h"
#include "app/import/ImportCategoriesPayeeLinkViewController.h"
#include "app/import/ImportDateFormatSelectViewController.h"
#include "app/import/ImportPayeesLinkViewController.h"
#include "app/import/ImportTransactionsDuplicatesViewController.h"
#include "app/import/MatchCSVViewController.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/import/CSVImporter.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"
#include "core/foundation/NumberFormatHelper.h"

#include <QDateTime>
#include <QTimeZone>

using State = ImportWizardViewController::State;

// The tests open a wizard on a small file and drive a page through the methods its pickers call,
// so no popup or mouse is involved. Results are read from three places: the page's link arrays,
// which run parallel to the importer's lists of file accounts, categories and payees; the importer
// itself; and the alert keys gathered in alerts. Accounts, categories and payees of the user are
// created before the file is opened, because the pages propose their links from what the book
// already holds. Next commits a page's choices and brings up the following page, so a test for a
// later page has to pass the earlier ones first.
class LinkPagesTest : public ImportWizardFixture {
protected:
    // Writes the whole remembered list in the archived form the importer reads back, replacing
    // what was stored. The order of the records matters: the last one counts as the newest. Call
    // it before the wizard is opened, or the page will already have chosen its options.
    static void remember(const std::vector<CSVImporterMatchupObject>& records)
    {
        QVariantList list;
        for (const auto& r : records)
            list << r.archived();
        UserDefaults::standardUserDefaults()->setData(KeyedArchive::archivedDataWithRootObject(list), CSVImporter::kMatchupFieldsKey);
    }
};

// ---- CSV columns --------------------------------------------------------------

TEST_F(LinkPagesTest, CsvStartsFromTheNewestRememberedTitlesThenTheGuess)
{
    account(QStringLiteral("Checking"));
    // Older "Paid out" -> amount, newer "Paid in" -> amount: the newer one wins.
    remember({{QStringLiteral("Paid out"), 2}, {QStringLiteral("Paid in"), 2}, {QStringLiteral("booked"), 1}});
    ImportWizardViewController* w = open(fixture(QStringLiteral("statement.csv")));
    auto* csv = page<MatchCSVViewController>(w);
    ASSERT_NE(csv, nullptr);
    const QStringList titles = csv->importCSVArray();
    // The indexes below depend on this order: 0 Booked, 1 Details, 2 Paid out, 3 Paid in.
    ASSERT_EQ(titles, (QStringList{QStringLiteral("Booked"), QStringLiteral("Details"), QStringLiteral("Paid out"), QStringLiteral("Paid in")}));
    const auto& options = csv->linkedCSVArray();
    // Traced from the newest record back: "booked" matches no title, "Paid in" gives option 2 to
    // column 3, and "Paid out" then finds 2 already in use, so column 2 stays at 0.
    EXPECT_EQ(options[3], 2);  // newest record
    EXPECT_EQ(options[2], 0);  // its option was taken: a repetition
    // "booked" is not "Booked": the column keeps the importer's own guess.
    auto csvImporter = std::dynamic_pointer_cast<CSVImporter>(w->importer());
    ASSERT_NE(csvImporter, nullptr);
    // Compared with the importer's own array and not with a fixed number, so the check holds
    // whatever the guess for this title is.
    EXPECT_EQ(options[0], csvImporter->linkedCSVArray()[0]);
}

TEST_F(LinkPagesTest, CsvOptionsExcludeEachOtherAndNextRemembersOnlyAWorkingMatch)
{
    account(QStringLiteral("Checking"));
    ImportWizardViewController* w = open(fixture(QStringLiteral("statement.csv")));
    auto* csv = page<MatchCSVViewController>(w);
    ASSERT_NE(csv, nullptr);
    MatchCSVTableView* table = csv->matchCSVTableView();
    table->selectOption(0, 1);
    table->selectOption(1, 5);
    table->selectOption(2, 3);
    table->selectOption(3, 4);
    // Options 3 and 4 are the two separate amount columns and may stand side by side, so four
    // different choices all stay.
    EXPECT_EQ(table->linkedCSVArray(), (std::vector<qint32>{1, 5, 3, 4}));
    // A signed amount excludes both separate columns, and the reverse.
    table->selectOption(1, 2);
    // Column 1 gives up 5 for 2, and columns 2 and 3, which held 3 and 4, fall back to 0.
    EXPECT_EQ(table->linkedCSVArray(), (std::vector<qint32>{1, 2, 0, 0}));
    table->selectOption(2, 3);
    // Column 2 taking 3 clears the 2 in column 1. Column 3 stays at 0: an option that was pushed
    // out earlier does not come back by itself.
    EXPECT_EQ(table->linkedCSVArray(), (std::vector<qint32>{1, 0, 3, 0}));
    // An option belongs to one column.
    table->selectOption(3, 1);
    // Column 3 takes 1 away from column 0. The 3 in column 2 is not touched, as 1 and 3 do not
    // exclude each other.
    EXPECT_EQ(table->linkedCSVArray(), (std::vector<qint32>{0, 0, 3, 1}));
    // The row's own option changes nothing.
    table->selectOption(3, 1);
    EXPECT_EQ(table->linkedCSVArray(), (std::vector<qint32>{0, 0, 3, 1}));

    // No amount column: the alert, the page stays, nothing remembered.
    table->selectOption(0, 1);
    table->selectOption(2, 0);
    table->selectOption(3, 5);
    csv->tapNext();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("LBL_IMPORT_CSV_ERROR_PARSING")});
    EXPECT_EQ(w->topPage(), csv);
    // A refused match must leave no record, or the next file with these titles would start from
    // columns that cannot be imported.
    EXPECT_TRUE(CSVImporter::savedMatchupFields().empty());

    // Option 5 moves here from column 3, which frees that column for 4 and gives {1, 5, 3, 4}.
    table->selectOption(1, 5);
    table->selectOption(2, 3);
    table->selectOption(3, 4);
    auto* after = next(w);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, csv);
    // The next import of a file with these titles starts from them.
    ImportWizardViewController* again = open(fixture(QStringLiteral("statement.csv")));
    auto* csv2 = page<MatchCSVViewController>(again);
    ASSERT_NE(csv2, nullptr);
    EXPECT_EQ(csv2->linkedCSVArray(), (std::vector<qint32>{1, 5, 3, 4}));
    // Row 2 holds option 3, whose title carries the word for expenses in brackets. Reading it from
    // the cell shows that the remembered option reached the button as well as the array.
    EXPECT_EQ(csv2->matchCSVTableView()->cellAtRow<MatchCSVTableViewCell>(2)->linkedOptionButton()->title(),
              fillPlaceholders(QStringLiteral("%@ (%@)"), {LSTR(QStringLiteral("LBL_SORT_TYPE4")), LSTR(QStringLiteral("BTN_EXPENSES"))}));
}

// ---- Date format -------------------------------------------------------------

TEST_F(LinkPagesTest, DateFormatPageOffersTheReadableFormatsAndRecalculates)
{
    account(QStringLiteral("Checking"));
    ImportWizardViewController* w = open(fixture(QStringLiteral("ambiguous_dates.qif")));
    auto* dates = page<ImportDateFormatSelectViewController>(w);
    ASSERT_NE(dates, nullptr);
    const QStringList acceptable = w->importer()->transactionsAcceptableDatesFormats();
    // With a single readable format the wizard would pass over this page, so two is the least it
    // can offer.
    ASSERT_GE(acceptable.size(), 2);
    EXPECT_EQ(dates->dateFormat(), acceptable.first());
    // Upper case is for the button only. In the pattern itself MM and mm mean different things, so
    // dateFormat() has to keep its letters as they are.
    EXPECT_EQ(dates->dateFormatButton()->title(), acceptable.first().toUpper());
    // Samples show the file's texts and plain amounts: no account is linked yet.
    auto* samples = dates->transactionsSamplesTableView();
    ASSERT_EQ(samples->transactionsArray().size(), 2u);
    auto* row = samples->cellAtRow<ImportTransactionDateFormatSampleTableViewCell>(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->dateLabel()->stringValue(), QStringLiteral("01/02/2024"));
    EXPECT_EQ(row->amountLabel()->stringValue(), QStringLiteral("-10.00"));

    // Only the presence of this format is required, not its place in the list, since the first
    // entry is merely the default.
    ASSERT_TRUE(acceptable.contains(QStringLiteral("dd/MM/yyyy")));
    dates->dateFormatDidSelected(QStringLiteral("dd/MM/yyyy"));
    ASSERT_EQ(next(w)->pageKind(), ImportWizardPage::AccountsLink);
    const auto d = w->importer()->accountsArray().front()->transactionsArray.front()->date();
    ASSERT_TRUE(d.has_value());
    // 01/02/2024 read as dd/MM/yyyy is 1 February; the month-first reading would give 2 January.
    // The date is taken in UTC so that the time zone of the machine cannot move it to a
    // neighbouring day.
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(qint64(d->timeIntervalSince1970()), QTimeZone::utc()).date(), QDate(2024, 2, 1));

    // A format no date reads: the button is disabled and Next stays with its message.
    ImportWizardViewController* w2 = open(fixture(QStringLiteral("ambiguous_dates.qif")));
    auto* dates2 = page<ImportDateFormatSelectViewController>(w2);
    // The text of the message itself is passed as the format, which no date in the file can match.
    dates2->dateFormatDidSelected(LSTR(QStringLiteral("ALERT_BAD_DATE_FORMAT")));
    EXPECT_FALSE(dates2->dateFormatButton()->isEnabled());
    alerts.clear();
    dates2->tapNext();
    // The whole list is compared, so a second alert would fail the test just as a missing one
    // would.
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_BAD_DATE_FORMAT")});
    EXPECT_EQ(w2->topPage(), dates2);
}

// ---- Accounts -------------------------------------------------------------------

// Two accounts, the second of which names the first as the other side of a transfer.
static QByteArray twoAccountQif()
{
    // The AutoSwitch block lists the accounts; after it, each !Account entry names the owner of
    // the records that follow. Square brackets in an L line mark a transfer account and not a
    // category. The days 15, 16 and 17 cannot be months, so the dates have one reading and the
    // wizard opens directly on the accounts page.
    return "!Option:AutoSwitch\n!Account\nNEveryday\nTBank\n^\nNHoliday\nTBank\n^\n!Clear:AutoSwitch\n"
           "!Account\nNEveryday\nTBank\n^\n!Type:Bank\nD01/15/2024\nT-20.00\nPShop\n^\nD01/16/2024\nT-50.00\nPTransfer\nL[Holiday]\n^\n"
           "!Account\nNHoliday\nTBank\n^\n!Type:Bank\nD01/17/2024\nT-5.00\nPCafe\n^\n";
}

TEST_F(LinkPagesTest, AccountsLinkByNameAndAUserAccountTakesOneFileAccount)
{
    auto everyday = account(QStringLiteral("Everyday"));
    auto other = account(QStringLiteral("Other"));
    ImportWizardViewController* w = open(writeFile(QStringLiteral("two.qif"), twoAccountQif()));
    auto* accounts = page<ImportAccountsLinkViewController>(w);
    ASSERT_NE(accounts, nullptr);
    ImportAccountsLinkTableView* table = accounts->importAccountsLinkTableView();
    const auto& file = table->importAccountsArray();
    ASSERT_GE(file.size(), 2u);
    // Links are found by position, so a row is looked up by name first. A name that is not there
    // gives file.size(), one past the last valid index.
    auto indexOf = [&](const QString& name) {
        for (size_t i = 0; i < file.size(); ++i)
            if (file[i]->name == name)
                return i;
        return file.size();
    };
    const size_t e = indexOf(QStringLiteral("Everyday")), h = indexOf(QStringLiteral("Holiday"));
    ASSERT_LT(h, file.size());
    // The link array holds its entries as Object, so the account is cast to that base before the
    // pointers are compared.
    EXPECT_EQ(table->linkedAccountsArray()[e], std::static_pointer_cast<Object>(everyday));
    EXPECT_EQ(table->linkedAccountsArray()[h], nullptr);

    // A file row takes the user account from the row that had it.
    table->importAccountsLinkTableViewCell(nullptr, everyday, file[h]);
    EXPECT_EQ(table->linkedAccountsArray()[e], nullptr);
    table->importAccountsLinkTableViewCell(nullptr, everyday, file[e]);
    EXPECT_EQ(table->linkedAccountsArray()[h], nullptr);
    EXPECT_EQ(table->linkedAccountsArray()[e], std::static_pointer_cast<Object>(everyday));
    // Now each of the two rows has an account of its own, which leaves Next nothing to warn about.
    table->importAccountsLinkTableViewCell(nullptr, other, file[h]);
    EXPECT_EQ(table->linkedAccountsArray()[h], std::static_pointer_cast<Object>(other));

    // Both linked: Next goes on without a word.
    accounts->tapNext();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_NE(w->topPage(), accounts);

    // No link at all: its own alert, and the page stays.
    ImportWizardViewController* w2 = open(writeFile(QStringLiteral("two.qif"), twoAccountQif()));
    auto* accounts2 = page<ImportAccountsLinkViewController>(w2);
    ASSERT_NE(accounts2, nullptr);
    // The number 0 is the "don't link" choice. It has to be set row by row because opening the
    // file has already linked Everyday by its name.
    for (const auto& a : accounts2->importAccountsArray())
        accounts2->importAccountsLinkTableView()->importAccountsLinkTableViewCell(nullptr, qint32(0), a);
    accounts2->tapNext();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_IMPORT_NO_LINK_ACCOUNTS_SELECTED")});
    EXPECT_EQ(w2->topPage(), accounts2);
}

TEST_F(LinkPagesTest, TransferAccountsSitInTheirOwnSectionAndMayBeNotATransfer)
{
    auto everyday = account(QStringLiteral("Everyday"));
    auto spare = account(QStringLiteral("Spare"));
    // The file declares no accounts: its records belong to one unnamed statement, and Rainy Day is
    // known only as the other side of a transfer.
    const QByteArray qif = "!Type:Bank\nD01/15/2024\nT-50.00\nPTo savings\nL[Rainy Day]\n^\nD01/18/2024\nT-7.00\nPShop\n^\n";
    ImportWizardViewController* w = open(writeFile(QStringLiteral("transfer.qif"), qif));
    auto* accounts = page<ImportAccountsLinkViewController>(w);
    ASSERT_NE(accounts, nullptr);
    ImportAccountsLinkTableView* table = accounts->importAccountsLinkTableView();
    ASSERT_TRUE(w->importer()->hasTransferAccounts());
    const auto& rows = table->rows();
    // rows() mixes section headers with accounts: the first row is a header, rows[1] the file's
    // own account and the last row the transfer account.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows.front().headerKey, QStringLiteral("LBL_ACCOUNTS_FROM_THE_FILE"));
    EXPECT_EQ(rows.back().account->name, QStringLiteral("Rainy Day"));
    EXPECT_TRUE(rows.back().transferRelated);
    auto* transferRow = table->cellAtRow<ImportAccountsLinkTableViewCell>(long(rows.size()) - 1);
    ASSERT_NE(transferRow, nullptr);
    EXPECT_TRUE(transferRow->transfersRelated());

    const auto& file = table->importAccountsArray();
    // Because of the headers, a position in rows() is not a position in the link array, so the
    // index is looked up through the account itself.
    const size_t rainy = size_t(std::find(file.begin(), file.end(), rows.back().account) - file.begin());
    // The file account is linked first, since a transfer account can only clash with a link that
    // already exists.
    table->importAccountsLinkTableViewCell(nullptr, everyday, rows[1].account);
    // Into the account that receives the file account, the transfer would go from it to itself.
    alerts.clear();
    // The cell is passed this time because a refused choice must also be taken back from its
    // button, which is checked below.
    table->importAccountsLinkTableViewCell(transferRow, everyday, rows.back().account);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("WRN_CANT_LINK_TRANSFER_TO_SAME_ACCOUNT")});
    EXPECT_EQ(table->linkedAccountsArray()[rainy], nullptr);
    EXPECT_EQ(transferRow->linkedAccountButton()->title(), LSTR(QStringLiteral("BTN_DONT_LINK")));
    // Into another account it links, and the file account keeps its own.
    table->importAccountsLinkTableViewCell(transferRow, spare, rows.back().account);
    EXPECT_EQ(table->linkedAccountsArray()[rainy], std::static_pointer_cast<Object>(spare));
    EXPECT_EQ(table->linkedAccountsArray()[size_t(std::find(file.begin(), file.end(), rows[1].account) - file.begin())],
              std::static_pointer_cast<Object>(everyday));
    // The number 1 means "not a transfer" here. The choice is kept by name in a set on the
    // importer.
    table->importAccountsLinkTableViewCell(transferRow, qint32(1), rows.back().account);
    EXPECT_TRUE(w->importer()->notATransferAccountsNames().contains(QStringLiteral("Rainy Day")));
    alerts.clear();
    accounts->tapNext();
    // Only this warning is ruled out; Next may have other things to say.
    EXPECT_FALSE(alerts.contains(QStringLiteral("ALERT_SOME_TRANSACTIONS_MAY_NOT_IMPORT")));
    // Back to "don't link": the name leaves the set and Next warns again.
    ImportWizardViewController* w2 = open(writeFile(QStringLiteral("transfer.qif"), qif));
    auto* accounts2 = page<ImportAccountsLinkViewController>(w2);
    auto* table2 = accounts2->importAccountsLinkTableView();
    const auto& rows2 = table2->rows();
    table2->importAccountsLinkTableViewCell(nullptr, everyday, rows2[1].account);
    // First 1, then 0: the name has to get into the set before its removal can be shown.
    table2->importAccountsLinkTableViewCell(nullptr, qint32(1), rows2.back().account);
    table2->importAccountsLinkTableViewCell(nullptr, qint32(0), rows2.back().account);
    EXPECT_FALSE(w2->importer()->notATransferAccountsNames().contains(QStringLiteral("Rainy Day")));
    alerts.clear();
    accounts2->tapNext();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_SOME_TRANSACTIONS_MAY_NOT_IMPORT")});
}

// ---- Categories and payees ------------------------------------------------------------

TEST_F(LinkPagesTest, NoneNamesOfEveryInterfaceLanguageStartUnlinked)
{
    struct Case {
        const char* name;
        bool none;
    };
    // The name is compared as a whole and without regard to case. "Nonetheless" starts with "None"
    // and still counts as a real name, and so does the empty text. The foreign words are accepted
    // without a language being set first.
    const Case cases[] = {{"None", true},   {"NONE", true},    {"n/a", true},        {"Keine", true},
                          {"aucun", true},  {"N/D", true},     {"Nonetheless", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ImportWizardPageViewController::isEqualToNone(QString::fromUtf8(c.name)), c.none) << c.name;
}

TEST_F(LinkPagesTest, CategoryPathsLinkToTheExistingChildOfTheSameKindOnly)
{
    account(QStringLiteral("Checking"));
    // The last argument 1 makes an expense category. The names are capitalised here and in lower
    // case in the file, so the link must ignore case.
    auto food = facade->createCategoryForUser(user, QStringLiteral("Food"), QStringLiteral("tl2_category_icon_010"), nullptr, 1);
    auto groceries = facade->createCategoryForUser(user, QStringLiteral("Groceries"), QStringLiteral("tl2_category_icon_010"), food, 1);
    // The same path is used with -20.00 and with 20.00, so the file yields an expense and an
    // income category of the same name, and only the kind tells them apart. The colon separates
    // parent from child.
    const QByteArray qif = "!Type:Bank\nD01/15/2024\nT-20.00\nPShop\nLfood:groceries\n^\nD01/16/2024\nT20.00\nPShop\nLfood:groceries\n^\n";
    ImportWizardViewController* w = open(writeFile(QStringLiteral("cats.qif"), qif));
    // The accounts page needs no choice: with one user account and one file account the two are
    // linked on opening.
    auto* categories = dynamic_cast<ImportCategoriesLinkViewController*>(next(w));
    ASSERT_NE(categories, nullptr);
    const auto& file = w->importer()->categoriesArray();
    // An entry holds either a number or a linked object. The number 0 stands for no link and 1 for
    // creating a new category.
    const auto& links = categories->linkedCategoriesArray();
    // Without this flag the loop would also pass if no category named groceries were found at all.
    bool sawExpense = false;
    for (size_t i = 0; i < file.size(); ++i) {
        if (file[i]->name.compare(QStringLiteral("groceries"), Qt::CaseInsensitive) != 0)
            continue;
        if (file[i]->isExpense) {
            sawExpense = true;
            EXPECT_EQ(import_links::objectOf<TLCategory>(links[i]), groceries);
            // The helper is given the file's category and not the entry, so the link has to be
            // visible from there too.
            EXPECT_TRUE(ImportCategoriesLinkTableViewCell::hasLinkedCategory(file[i]));
        } else {
            EXPECT_EQ(import_links::objectOf<TLCategory>(links[i]), nullptr);  // an income category is never linked to an expense one
        }
    }
    EXPECT_TRUE(sawExpense);
    // Choosing an option changes that entry only.
    categories->importCategoriesLinkTableView()->importCategoriesLinkTableViewCell(nullptr, qint32(0), file.back());
    // std::get throws if the entry still holds an object, so this also shows that an earlier link
    // was replaced by the number.
    EXPECT_EQ(std::get<qint64>(categories->linkedCategoriesArray().back()), 0);
}

TEST_F(LinkPagesTest, PayeesLinkExactNamesAndGroupSimilarOnes)
{
    account(QStringLiteral("Checking"));
    facade->createPayeeForUser(user, QStringLiteral("Corner Bakery"));
    facade->createPayeeForUser(user, QStringLiteral("Gas"));
    // No record has an L line. That is why the payees page follows the accounts page directly, and
    // why the payee-to-category page comes after it.
    const QByteArray qif = "!Type:Bank\n"
                           "D01/15/2024\nT-20.00\nPAMAZON MKTPLACE 4821\n^\n"
                           "D01/16/2024\nT-21.00\nPAMAZON MKTPLACE 9007\n^\n"
                           "D01/17/2024\nT-3.00\nPCorner Bakery\n^\n"
                           "D01/18/2024\nT-4.00\nPcorner bakery downtown\n^\n"
                           "D01/19/2024\nT-30.00\nPGASTON STORE\n^\n"
                           "D01/20/2024\nT-31.00\nPkeine\n^\n"
                           "D01/21/2024\nT900.00\nPWages Office\n^\n";
    ImportWizardViewController* w = open(writeFile(QStringLiteral("payees.qif"), qif));
    auto* payees = dynamic_cast<ImportPayeesLinkViewController*>(next(w));
    ASSERT_NE(payees, nullptr);
    ImportPayeesLinkTableView* table = payees->importPayeesLinkTableView();
    const QStringList names = table->importPayeesArray();
    // The name must be written exactly as in the file, because indexOf respects case and its
    // result is used as the index.
    auto entryOf = [&](const QString& name) { return table->linkedPayeesArray()[size_t(names.indexOf(name))]; };
    EXPECT_EQ(import_links::textOf(entryOf(QStringLiteral("Corner Bakery"))), QStringLiteral("Corner Bakery"));
    // The existing name is found inside the longer one despite the different case, and the
    // proposal takes the spelling of the existing payee.
    EXPECT_EQ(import_links::textOf(entryOf(QStringLiteral("corner bakery downtown"))), QStringLiteral("Corner Bakery"));
    // The two names differ only in their closing number, so both are offered the words before it
    // as a common name. No such payee exists yet, which is why the name must also appear among the
    // additional ones.
    EXPECT_EQ(import_links::textOf(entryOf(QStringLiteral("AMAZON MKTPLACE 4821"))), QStringLiteral("AMAZON MKTPLACE"));
    EXPECT_EQ(import_links::textOf(entryOf(QStringLiteral("AMAZON MKTPLACE 9007"))), QStringLiteral("AMAZON MKTPLACE"));
    EXPECT_TRUE(table->additionalPayeesNameArray().contains(QStringLiteral("AMAZON MKTPLACE")));
    // A short existing name counts only as a whole word.
    EXPECT_NE(import_links::textOf(entryOf(QStringLiteral("GASTON STORE"))), QStringLiteral("Gas"));
    // "keine" is one of the none-names, so it starts at 0 and gets no payee.
    EXPECT_EQ(std::get<qint64>(entryOf(QStringLiteral("keine"))), 0);
    // The picker of a name an existing payee has (in any letter case) offers no "create" row.
    auto* bakery = table->cellAtRow<ImportPayeesLinkTableViewCell>(long(names.indexOf(QStringLiteral("Corner Bakery"))));
    ASSERT_NE(bakery, nullptr);
    // What remains is 0, no payee. The value 1 would create a second payee with the same name.
    EXPECT_EQ(bakery->pickerOptionValues(), QVariantList{0});

    // The payee-to-category page: one row per payee that will exist, the grouped name once.
    auto* p2c = dynamic_cast<ImportCategoriesPayeeLinkViewController*>(next(w));
    ASSERT_NE(p2c, nullptr);
    const QStringList unique = p2c->importCategoriesLinkTableView()->uniquePayeesArray();
    EXPECT_EQ(unique.count(QStringLiteral("AMAZON MKTPLACE")), 1);
    // A file payee left at 0 will not exist after the import, so there is nothing to give a
    // category to.
    EXPECT_FALSE(unique.contains(QStringLiteral("keine")));
    for (const auto& entry : p2c->linkedCategoriesArray())
        EXPECT_EQ(std::get<qint64>(entry), 0);
    // The mask comes from the signs of the amounts behind the row. Both grouped records, -20.00
    // and -21.00, are expenses, which gives 1; the single 900.00 of the other payee checked below
    // gives 2.
    auto* amazon = p2c->importCategoriesLinkTableView()->cellAtRow<ImportCategoriesPayeesLinkTableViewCell>(
        long(unique.indexOf(QStringLiteral("AMAZON MKTPLACE"))));
    ASSERT_NE(amazon, nullptr);
    EXPECT_EQ(amazon->typeMask(), 1);  // expenses only
    auto* wages = p2c->importCategoriesLinkTableView()->cellAtRow<ImportCategoriesPayeesLinkTableViewCell>(
        long(unique.indexOf(QStringLiteral("Wages Office"))));
    ASSERT_NE(wages, nullptr);
    EXPECT_EQ(wages->typeMask(), 2);  // incomes only
}

TEST_F(LinkPagesTest, PayeeDefaultCategoryIsRememberedAndAppliedByKind)
{
    auto checking = account(QStringLiteral("Checking"));
    auto dining = facade->createCategoryForUser(user, QStringLiteral("Dining"), QStringLiteral("tl2_category_icon_010"), nullptr, 1);
    // One payee with both signs: a default category of one kind must not spread to the record of
    // the other kind.
    const QByteArray qif = "!Type:Bank\nD01/15/2024\nT-20.00\nPBistro\n^\nD01/16/2024\nT5.00\nPBistro\n^\n";
    const QString path = writeFile(QStringLiteral("bistro.qif"), qif);
    ImportWizardViewController* w = open(path);
    next(w);  // payees
    auto* p2c = dynamic_cast<ImportCategoriesPayeeLinkViewController*>(next(w));
    ASSERT_NE(p2c, nullptr);
    auto* cell = p2c->importCategoriesLinkTableView()->cellAtRow<ImportCategoriesPayeesLinkTableViewCell>(0);
    ASSERT_NE(cell, nullptr);
    // Both kinds together give the full mask 0xFFFF and not 3, the sum of the two single bits.
    EXPECT_EQ(cell->typeMask(), 0xFFFF);  // an expense and an income
    // The choice is stored under the payee's name, as the payee itself does not exist before the
    // import.
    p2c->importCategoriesLinkTableView()->importPayeeCategoryLinkTableViewCell(cell, dining, QStringLiteral("Bistro"));
    EXPECT_TRUE(walkToEnd(w));
    // The expense category went to the expense only.
    const auto stored = checking->transactionsHistory<Transaction>();
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& t : stored) {
        if (t->amount() < 0)
            EXPECT_EQ(t->mainCategory(), dining);
        else
            EXPECT_NE(t->mainCategory(), dining);
    }
    auto bistro = facade->fetchPayeeWithName(QStringLiteral("Bistro"), user);
    ASSERT_NE(bistro, nullptr);
    // The link is kept on the payee, and this is where the next import finds it.
    EXPECT_TRUE(bistro->isLinkedWithCategory(dining));

    // Next time it starts chosen.
    const QByteArray qif2 = "!Type:Bank\nD02/15/2024\nT-22.00\nPBistro\n^\n";
    ImportWizardViewController* w2 = open(writeFile(QStringLiteral("bistro2.qif"), qif2));
    next(w2);
    auto* p2c2 = dynamic_cast<ImportCategoriesPayeeLinkViewController*>(next(w2));
    ASSERT_NE(p2c2, nullptr);
    // Nothing has been chosen in this wizard, so the category can only come from the stored payee.
    EXPECT_EQ(import_links::objectOf<TLCategory>(p2c2->linkedCategoriesArray().front()), dining);
}

// ---- Duplicates ----------------------------------------------------------------------

TEST_F(LinkPagesTest, DuplicateActionsAndTheFileSideInTheAccountsCurrency)
{
    // QIF records carry no currency, so a foreign account shows whether the file's amount takes
    // the currency of the account it is linked to.
    auto euro = account(QStringLiteral("Euro account"), QStringLiteral("EUR"));
    const QByteArray first = "!Type:Bank\nD01/15/2024\nT-20.00\nPShop\n^\nD01/18/2024\nT-8.00\nPKiosk\n^\n";
    ImportWizardViewController* w = open(writeFile(QStringLiteral("first.qif"), first));
    // The stored side of the pairs has to exist before the second file is opened.
    ASSERT_TRUE(walkToEnd(w));
    ASSERT_EQ(euro->transactionsHistory<Transaction>().size(), 2u);

    // Three days off is a pair, four days off is not.
    const QByteArray second = "!Type:Bank\nD01/18/2024\nT-20.00\nPShop\n^\nD01/22/2024\nT-8.00\nPKiosk\n^\n";
    ImportWizardViewController* w2 = open(writeFile(QStringLiteral("second.qif"), second));
    next(w2);  // to the payees
    next(w2);  // to the payees' categories
    next(w2);
    auto* dups = page<ImportTransactionsDuplicatesViewController>(w2);
    ASSERT_NE(dups, nullptr);
    ASSERT_EQ(w2->importer()->duplicateImportTransactionsArray().size(), 1u);
    auto* row = dups->importTransactionsDuplicatesTableView()->cellAtRow<ImportTransactionsDuplicatesTableViewCell>(0);
    ASSERT_NE(row, nullptr);
    // The expected text is built by the same formatter, so the check does not depend on the number
    // format of the machine.
    EXPECT_EQ(row->importTransactionAmountLabel()->stringValue(), NumberFormatHelper::formatTransactionCellAmount(-20.0, QStringLiteral("EUR")));
    EXPECT_EQ(row->importOptionButton()->title(), LSTR(QStringLiteral("BTN_CLEAR_AND_RECONCILE")));
    // Option 2 replaces the default, clear and reconcile, which would keep the stored record and
    // skip the one from the file.
    row->importOptionDidSelected(2);
    EXPECT_EQ(w2->importer()->duplicateTransactionsOptionsArray().front(), 2);
    ASSERT_TRUE(walkToEnd(w2));
    // "Import" keeps both; the unpaired record came in too.
    EXPECT_EQ(euro->transactionsHistory<Transaction>().size(), 4u);
}

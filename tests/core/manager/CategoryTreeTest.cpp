/*
 * Checks the tree of 65 initial categories that a new user receives: fixed GIDs, parents, icons,
 * types, alphabetical places and translated names. The plain fixture inspects the English tree
 * already made for its user. The language fixture points the resources variable at a copied folder
 * holding a Swedish table, then lets a test either build a second tree in Swedish or rename the
 * existing one. Since the folder, the table cache and the language are shared by the whole
 * process, that fixture has to restore them in TearDown.
 */
#include "ReferenceDataFixture.h"

#include "platform/foundation/Resources.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <filesystem>

namespace {

// Income and expense categories end up in one list. Sorting goes by the stored display order and
// not by name, so comparing the result with a literal list checks the numbering too.
QStringList topNamesInOrder(const std::shared_ptr<User>& user)
{
    std::vector<std::shared_ptr<TLCategory>> tops;
    for (const auto& c : user->categories())
        if (!c->parentCategory())
            tops.push_back(c);
    QStringList names;
    for (const auto& c : TLCategory::sortCategoriesByDisplayOrder(tops))
        names << c->name();
    return names;
}

// Swedish names of some initial categories; the rest fall back to English.
const char* kSwedishTable = R"({
  "CATEGORY_NAME_Other": "Övrigt",
  "CATEGORY_NAME_Automobile": "Bil",
  "CATEGORY_NAME_Bills": "Räkningar",
  "CATEGORY_NAME_Clothing": "Kläder",
  "CATEGORY_NAME_Digital": "Digitalt",
  "CATEGORY_NAME_Food_Dining": "Mat",
  "CATEGORY_NAME_Health_Care": "Hälsovård",
  "CATEGORY_NAME_Housing": "Boende",
  "CATEGORY_NAME_Leisure": "Fritid",
  "CATEGORY_NAME_Loans": "Lån",
  "CATEGORY_NAME_Taxes": "Skatter",
  "CATEGORY_NAME_Transportation": "Transport",
  "CATEGORY_NAME_Travel": "Resor"
})";

class CategoryTreeTest : public ReferenceDataFixture {};

// Switches the interface language to Swedish over a copy of the shipped
// resources with a Swedish table added; back to English at the end.
class CategoryLanguageTest : public ReferenceDataFixture {
protected:
    void SetUp() override
    {
        ReferenceDataFixture::SetUp();
        // Read before anything that can fail: a fatal assertion ends SetUp early, but TearDown
        // still runs and needs this value.
        m_saved = qgetenv("TALLORA_RESOURCES");
        const QString copy = testsupport::freshFolder("refdata-resources");
        std::filesystem::copy(platform::resourcesDirectory().toStdString(), copy.toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        QDir(copy).mkpath(QStringLiteral("localization/sv"));
        QFile table(QDir(copy).filePath(QStringLiteral("localization/sv/categories.json")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write(kSwedishTable);
        table.close();
        // Set only after the copy is complete, so that the copy is taken from the folder in use
        // until now.
        qputenv("TALLORA_RESOURCES", copy.toUtf8());
        // Tables already loaded from the former folder would otherwise hide the Swedish one.
        StringsLocalizer::clearTableCache();
    }
    void TearDown() override
    {
        // English is set twice: here while the copied folder is still in force, and again below
        // once the variable is restored and the cache is empty.
        StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("en"));
        // qgetenv gives an empty array for an unset variable as well as for an empty one, so both
        // cases end as unset.
        if (m_saved.isEmpty())
            qunsetenv("TALLORA_RESOURCES");
        else
            qputenv("TALLORA_RESOURCES", m_saved);
        StringsLocalizer::clearTableCache();
        StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("en"));
        ReferenceDataFixture::TearDown();
    }
    QByteArray m_saved;
};

} // namespace

TEST_F(CategoryTreeTest, NewLocalUserGetsTheSixtyFiveRowsWithFixedGIDsParentsIconsAndTypes)
{
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->categoriesCount(), 65u);
    for (int i = 0; i < 65; ++i) {
        // Pads to three digits, so 7 becomes "007" and the range runs from "000" to "064".
        const QString gid = QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
        auto c = byGID(gid);
        ASSERT_NE(c, nullptr) << gid.toStdString();
        EXPECT_EQ(c->GID(), gid);
        EXPECT_EQ(c->user(), user);
        EXPECT_EQ(c->type(), i < 6 ? 2 : 1) << gid.toStdString();
        EXPECT_TRUE(facade->isDefaultCategory(c)) << gid.toStdString();
    }
    struct Row { const char* gid; const char* name; const char* icon; const char* parent; };
    // A sample that includes three rows named Other, which differ in GID, type, icon or parent; a
    // null parent marks a top-level category.
    const Row rows[] = {
        {"002", "Other", "tl2_category_icon_179", nullptr},
        {"064", "Other", "tl2_category_icon_179", nullptr},
        {"013", "Other", "tl2_category_icon_038", "006"},
        {"018", "Internet/Broadband", "tl2_category_icon_250", "014"},
        {"043", "Maintenance", "tl2_category_icon_195", "040"},
        {"063", "Travel", "tl2_category_icon_000", nullptr},
    };
    for (const auto& r : rows) {
        auto c = byGID(QString::fromLatin1(r.gid));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->name(), QString::fromLatin1(r.name)) << r.gid;
        EXPECT_EQ(c->imageFileName(), QString::fromLatin1(r.icon)) << r.gid;
        if (r.parent)
            EXPECT_EQ(c->parentCategory(), byGID(QString::fromLatin1(r.parent))) << r.gid;
        else
            EXPECT_EQ(c->parentCategory(), nullptr) << r.gid;
    }
    EXPECT_EQ(facade->getExpenseOthersCategory(), byGID(QStringLiteral("064")));
    EXPECT_EQ(facade->getIncomeOthersCategory(), byGID(QStringLiteral("002")));
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(CategoryTreeTest, EnglishOrdersAreAlphabeticalIncomeFirstAndChildrenNumberedWithoutGaps)
{
    EXPECT_EQ(topNamesInOrder(user),
              (QStringList{"Child Support", "Investment", "Other", "Rental", "Salary/Wages", "Social Security", "Automobile", "Bills",
                           "Clothing", "Digital", "Food & Dining", "Health Care", "Housing", "Leisure", "Loans", "Other", "Taxes",
                           "Transportation", "Travel"}));
    // Places count from 0 across both types: income takes 0 to 5, Automobile starts the expenses
    // at 6, and the expense Other comes tenth among them, at 15.
    EXPECT_EQ(byGID("064")->displayOrder(), 15);
    EXPECT_EQ(byGID("002")->displayOrder(), 2);
    // A collator compares as a reader of English would, not by character codes. The strict "less
    // than" below also fails on two siblings whose names differ only in case.
    QCollator collator{QLocale(QStringLiteral("en"))};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (const auto& c : user->categories()) {
        auto children = c->subcategriesSortedByDisplayOrder();
        for (size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i]->displayOrder(), qint64(i)) << c->name().toStdString();
            if (i > 0) {
                EXPECT_LT(collator.compare(children[i - 1]->name(), children[i]->name()), 0) << c->name().toStdString();
            }
        }
    }
    QStringList car;
    for (const auto& c : byGID("006")->subcategriesSortedByDisplayOrder())
        car << c->name();
    EXPECT_EQ(car, (QStringList{"Accessories", "Car Insurance", "Gas/Fuel", "Lease", "Maintenance", "Other", "Parking"}));
}

TEST_F(CategoryTreeTest, LaterCategoriesAreNotInitialOnes)
{
    auto mine = facade->createCategoryForUser(user, QStringLiteral("Hobby"), QString(), nullptr, 1);
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(facade->isDefaultCategory(mine));
    // Initial GIDs have three characters, so a GID of four or more cannot coincide with one of
    // them.
    EXPECT_GE(mine->GID().size(), 4);
}

TEST_F(CategoryLanguageTest, ATreeMadeInSwedishIsOrderedBySwedishCollation)
{
    ASSERT_TRUE(StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("sv")));
    // The language is set before this tree is made because the names and places are fixed at
    // creation; a second user leaves the English tree of the first alone.
    auto second = facade->createUser();
    facade->createInitialCategoriesForUser(second);
    const QStringList names = topNamesInOrder(second);
    ASSERT_EQ(names.size(), 19);
    // Income (English fall-backs but Övrigt) first, Ö after every other letter.
    EXPECT_EQ(names.mid(0, 6), (QStringList{"Child Support", "Investment", "Rental", "Salary/Wages", "Social Security", "Övrigt"}));
    // Räkningar after Resor is the telling pair: Swedish sorts ä after z, while English rules
    // would treat it like a and put Räkningar first.
    EXPECT_EQ(names.mid(6), (QStringList{"Bil", "Boende", "Digitalt", "Fritid", "Hälsovård", "Kläder", "Lån", "Mat", "Resor",
                                         "Räkningar", "Skatter", "Transport", "Övrigt"}));
}

TEST_F(CategoryLanguageTest, RelocalisationRenamesUntouchedInitialNamesAndKeepsTheUsersOwn)
{
    auto travel = byGID("063");
    // The Swedish table does have a text for Travel, so this name survives only if the renaming
    // recognises it as the user's own.
    travel->setName(QStringLiteral("Trips \"abroad\" – Åland"));
    facade->saveData();
    ASSERT_TRUE(StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("sv")));
    events.clear();
    facade->renameInitialCategoriesNames();

    EXPECT_EQ(byGID("006")->name(), QStringLiteral("Bil"));
    EXPECT_EQ(byGID("064")->name(), QStringLiteral("Övrigt"));
    EXPECT_EQ(byGID("013")->name(), QStringLiteral("Övrigt"));
    EXPECT_EQ(byGID("007")->name(), QStringLiteral("Accessories"));  // no Swedish text: unchanged
    EXPECT_EQ(travel->name(), QStringLiteral("Trips \"abroad\" – Åland"));
    EXPECT_EQ(eventNamesFor(byGID("006")), std::vector<QString>{QStringLiteral("Category updated")});
    EXPECT_TRUE(eventNamesFor(travel).empty());
    EXPECT_TRUE(eventNamesFor(byGID("007")).empty());
    // The table has 13 keys. The one for Other covers 10 rows, and of the 12 remaining names
    // Travel is skipped because the user changed it: 10 + 11 = 21.
    EXPECT_EQ(events.size(), 21u);  // 10 Other rows and 11 other top-level ones
    EXPECT_EQ(byGID("064")->GID(), QStringLiteral("064"));
    EXPECT_FALSE(context().hasChanges());
}

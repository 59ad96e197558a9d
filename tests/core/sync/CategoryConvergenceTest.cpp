// Two devices on their own data folders, one sync account on the local test
// service: categories end up as one tree on both, the "Other" child a
// parent's own lines move to included, and every category in one order.
#include "SyncTestDevices.h"
#include "support/OperationFieldsBuilder.h"
#include "core/model/Category.h"
#include "core/model/Transaction.h"

#include <QMap>
#include <gtest/gtest.h>

namespace category_convergence_test {
namespace {

using bookdump::day;
using testsupport::AccountEntry;
using testsupport::TransactionEntry;

class CategoryConvergenceTest : public synctest::TwoDeviceSuite {
public:
    CategoryConvergenceTest() : TwoDeviceSuite(QStringLiteral("categories")) {}

    std::shared_ptr<TLCategory> category(const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr, int type = 1)
    {
        return facade->createCategoryForUser(user, name, QStringLiteral("tl2_category_icon_12"), parent, type);
    }
    std::shared_ptr<TLCategory> categoryWithGID(const QString& gid)
    {
        for (const auto& c : user->categoriesFlatArray())
            if (c->GID() == gid)
                return c;
        return nullptr;
    }
    // The parent's children as "GID=name", sorted.
    QStringList childrenOf(const QString& parentGID)
    {
        QStringList out;
        if (auto parent = categoryWithGID(parentGID))
            for (const auto& child : parent->childCategories())
                out << child->GID() + QLatin1Char('=') + child->name();
        out.sort();
        return out;
    }
    // Every category's GID with its parent's GID and its display order.
    QMap<QString, QString> orders()
    {
        QMap<QString, QString> out;
        for (const auto& c : user->categoriesFlatArray()) {
            const auto parent = c->parentCategory();
            out.insert(c->GID(), QStringLiteral("%1 under %2 at %3").arg(c->name(), parent ? parent->GID() : QStringLiteral("-"))
                                     .arg(c->displayOrder()));
        }
        return out;
    }
    std::shared_ptr<Transaction> transactionWithDesc(const QString& desc)
    {
        for (const auto& a : user->accounts())
            for (const auto& t : a->transactionsHistory())
                if (t->desc() == desc)
                    return t;
        return nullptr;
    }
};

TEST_F(CategoryConvergenceTest, OneOtherPerParentWhenAChildAndAParentsExpenseCross)
{
    startDevice(folderA);
    auto hobbies = category(QStringLiteral("Hobbies"));
    ASSERT_TRUE(AccountEntry().name("Wallet").currency("USD").openingBalance(100).createCash(*facade, user));
    const QString parentGID = hobbies->GID();
    syncUntilQuiet();
    ASSERT_FALSE(HasFatalFailure());

    // B, in step, gives the empty parent its first child.
    startDevice(folderB);
    syncUntilQuiet();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(categoryWithGID(parentGID));
    category(QStringLiteral("Models"), categoryWithGID(parentGID));
    syncUntilQuiet();
    ASSERT_FALSE(HasFatalFailure());

    // A, not synced since, books an expense on the parent, then syncs.
    startDevice(folderA);
    ASSERT_TRUE(TransactionEntry().account(accountNamed("Wallet")).description("Paint").amount(12).date(day(2025, 3, 1))
                    .split({categoryWithGID(parentGID)}, {12}).createWithdraw(*facade));
    syncUntilQuiet();
    ASSERT_FALSE(HasFatalFailure());

    startDevice(folderB);
    syncUntilQuiet();
    ASSERT_FALSE(HasFatalFailure());
    const QStringList onB = childrenOf(parentGID);
    auto paintOnB = transactionWithDesc(QStringLiteral("Paint"));
    ASSERT_TRUE(paintOnB);
    ASSERT_EQ(paintOnB->categoriesArray().size(), 1u);
    const QString lineOnB = paintOnB->categoriesArray()[0]->GID();

    startDevice(folderA);
    syncUntilQuiet();
    ASSERT_FALSE(HasFatalFailure());
    const QStringList onA = childrenOf(parentGID);
    auto paintOnA = transactionWithDesc(QStringLiteral("Paint"));
    ASSERT_TRUE(paintOnA);
    ASSERT_EQ(paintOnA->categoriesArray().size(), 1u);

    EXPECT_EQ(onA, onB) << synctest::diffText(onA, onB).toStdString();
    EXPECT_EQ(onA.size(), 2) << onA.join(QLatin1Char('\n')).toStdString();  // Models and one Other
    EXPECT_EQ(paintOnA->categoriesArray()[0]->GID(), lineOnB);
    EXPECT_EQ(paintOnA->categoriesArray()[0]->parentCategory(), categoryWithGID(parentGID));
    EXPECT_EQ(user->syncCommandsCount(), 0u);
}

TEST_F(CategoryConvergenceTest, AFreshDeviceShowsEveryCategoryInTheOrderOfTheDeviceThatMadeIt)
{
    startDevice(folderA);
    // Each new category goes to its sorted place, shifting the siblings after it.
    auto zoo = category(QStringLiteral("Zoo"));
    category(QStringLiteral("Apple"));
    category(QStringLiteral("Mango"));
    category(QStringLiteral("Zebra"), zoo);
    category(QStringLiteral("Ant"), zoo);
    category(QStringLiteral("Wages"), nullptr, 2);
    syncUntilQuiet();
    ASSERT_FALSE(HasFatalFailure());
    const QMap<QString, QString> onA = orders();

    startDevice(folderB);
    syncUntilQuiet();
    ASSERT_FALSE(HasFatalFailure());
    const QMap<QString, QString> onB = orders();
    QStringList differing;
    for (auto it = onA.begin(); it != onA.end(); ++it)
        if (onB.value(it.key()) != it.value())
            differing << it.key() + QStringLiteral(": A ") + it.value() + QStringLiteral(", B ") + onB.value(it.key());
    EXPECT_TRUE(differing.isEmpty()) << differing.join(QLatin1Char('\n')).toStdString();
}

} // namespace

} // namespace category_convergence_test

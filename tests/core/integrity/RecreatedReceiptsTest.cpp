// A transaction that an edit makes anew (another kind, several accounts, an
// income turned refund) takes its receipts along even when a receipt's
// content lives only in its file, which goes with the old transaction.
#include "core/editing/EditingFixture.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

namespace {

// Gives each test its own image folder. fileReceipt() puts a receipt's bytes there and nowhere
// else, and contents() reads them back through the transactions an edit has made.
class RecreatedReceiptsTest : public EditingFixture {
protected:
    void SetUp() override
    {
        EditingFixture::SetUp();
        folder = testsupport::freshFolder("review-receipts");
        Image::setImagesDirectory(folder);
    }
    void TearDown() override
    {
        // The folder is a static setting of Image, so it would otherwise stay in force for
        // whatever runs next in the process.
        Image::setImagesDirectory(QString());
        EditingFixture::TearDown();
    }
    // A receipt kept as a file only (as receipts brought by sync are).
    std::shared_ptr<Image> fileReceipt(const std::shared_ptr<Transaction>& t, const QString& name, const QByteArray& content)
    {
        // Empty data on purpose: the record holds no content of its own, so imageData() can only
        // get it from the file.
        auto image = facade->dataAccessor()->createImage(QByteArray(), 0);
        image->setImageUrlStr(name);
        t->addImagesObject(image);
        // Must be the same name as the one given to setImageUrlStr(), because that is the only tie
        // between the record and its file.
        QFile file(QDir(folder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed before the save so that the bytes have left the file's buffer by the time
        // anything reads the receipt.
        file.close();
        facade->saveData();
        return image;
    }
    // Adds one entry per receipt, transaction by transaction, so a missing or doubled receipt
    // changes the length of the result as well as its content.
    static std::vector<QByteArray> contents(const std::vector<std::shared_ptr<Transaction>>& made)
    {
        std::vector<QByteArray> out;
        for (const auto& t : made)
            for (const auto& image : t->sortedImagesArray())
                out.push_back(image->imageData());
        return out;
    }
    QString folder;
};

TEST_F(RecreatedReceiptsTest, RemadeTransactionsKeepTheReceiptsContent)
{
    using Remake = std::function<std::vector<std::shared_ptr<Transaction>>(const std::shared_ptr<Transaction>&,
                                                                           const std::shared_ptr<Image>&)>;
    // fromIncome picks the kind of the old transaction. expected is the number of transactions the
    // remake must return and, with one receipt on each, also the number of pictures.
    struct Case {
        const char* name;
        bool fromIncome;
        Remake remake;
        size_t expected;
    };
    const std::vector<Case> cases = {
        {"expense split over two accounts", false,
         [&](const std::shared_ptr<Transaction>& t, const std::shared_ptr<Image>& image) {
             // The old transaction's own image object is passed in, and both parts, 6 on eur and 4
             // on usd, need its content although there is only one file.
             return facade->editSplitedWithdrawTransaction(t, {eur, usd}, {6, 4}, "Split", "", "EUR", 1.0, 10, 10, "EUR", 0, Date::now(), {},
                                                           {}, {}, {image}, "", {}, {});
         },
         2},
        {"income remade as an expense", true,
         [&](const std::shared_ptr<Transaction>& t, const std::shared_ptr<Image>& image) {
             return facade->editSplitedWithdrawTransaction(t, {eur}, {10}, "Remade", "", "EUR", 1.0, 10, 10, "EUR", 0, Date::now(), {}, {}, {},
                                                           {image}, "", {}, {});
         },
         1},
        {"income split over two accounts", true,
         [&](const std::shared_ptr<Transaction>& t, const std::shared_ptr<Image>& image) {
             return facade->editSplitedDepositTransaction(t, {eur, usd}, {6, 4}, "Split", "", "EUR", 1.0, 10, 10, "EUR", 0, Date::now(), {},
                                                          {}, {}, {image}, "", {}, {});
         },
         2},
        {"income turned into a refund", true,
         [&](const std::shared_ptr<Transaction>& t, const std::shared_ptr<Image>&) {
             // The conversion is given no images, so it has to carry the receipt over by itself. A
             // null result becomes an empty list, which then fails the size check instead of
             // crashing in contents().
             auto refund = facade->convertDepositTransactionToRefund(t, expense(eur, 30));
             return refund ? std::vector<std::shared_ptr<Transaction>>{refund} : std::vector<std::shared_ptr<Transaction>>{};
         },
         1},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::shared_ptr<Transaction> old = c.fromIncome ? std::static_pointer_cast<Transaction>(income(eur, 10))
                                                        : std::static_pointer_cast<Transaction>(expense(eur, 10));
        const QString name = QStringLiteral("receipt-%1.jpg").arg(++n);
        // The first argument runs from 4 to 7 over the four cases and the file name changes too,
        // so a picture left from an earlier case can't pass for this one.
        const QByteArray picture = testsupport::jpegPicture(3 + n, 2);
        auto image = fileReceipt(old, name, picture);
        const auto made = c.remake(old, image);
        ASSERT_EQ(made.size(), c.expected) << c.name;
        // Either state counts as gone: marked as deleted, or no longer belonging to a context.
        EXPECT_TRUE(old->isDeleted() || !old->managedObjectContext()) << c.name;
        // For two parts this expects the same bytes twice, so one part with the receipt and one
        // without it fails.
        EXPECT_EQ(contents(made), std::vector<QByteArray>(c.expected, picture)) << c.name;
        EXPECT_TRUE(saved()) << c.name;
    }
}

} // namespace

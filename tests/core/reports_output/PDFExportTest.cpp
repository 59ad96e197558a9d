// The PDF exporter: page size and count, row paging, the chart image and
// the receipts appendix, read back from the file itself.
#include "core/foundation/DateHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"
#include "core/reports/output/ReportExporterPDF.h"

#include "support/FacadeFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

namespace {

// What a reader of the file finds in it.
struct PdfFacts {
    // Set from the header, trailer, startxref and end marker alone; the structure between them is
    // left to qpdf in the tests further down.
    bool wellFormed = false;
    int pages = 0;
    QStringList mediaBoxes;
    // Every picture but the rows' category icons (small squares, drawn once
    // a row), which are counted apart.
    std::vector<QSize> images;
    int rowIcons = 0;
    // Counts /FontFile2, the key under which a PDF holds an embedded TrueType font program.
    int embeddedFonts = 0;
};

// Goes by size alone, so a test's chart or receipt must not be a square of 128 pixels or less, or
// it would be counted as an icon. Both readBack and the pdfimages check rely on this.
bool isRowIcon(int width, int height)
{
    return width == height && width <= 128;
}

// Searches the raw bytes with patterns instead of parsing the document. That works as long as the
// page and image dictionaries stand uncompressed in the file, with their keys in the order the
// patterns expect.
PdfFacts readBack(const QByteArray& pdf)
{
    PdfFacts f;
    f.wellFormed = pdf.startsWith("%PDF-") && pdf.trimmed().endsWith("%%EOF") && pdf.contains("trailer") && pdf.contains("startxref");
    // The lookahead rejects /Type /Pages, the node of the page tree, which would otherwise add to
    // the count of real pages.
    f.pages = int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s])"))));
    const QString text = QString::fromLatin1(pdf);
    for (const auto& m : QRegularExpression(QStringLiteral("/MediaBox \\[([^\\]]*)\\]")).globalMatch(text))
        f.mediaBoxes << m.captured(1).simplified();
    // Excluding ">" keeps a match inside one dictionary, so a width is not paired with the height
    // of a later image.
    static const QRegularExpression image(QStringLiteral("/Subtype /Image[^>]*?/Width (\\d+)[^>]*?/Height (\\d+)"));
    for (const auto& m : image.globalMatch(text)) {
        const int width = m.captured(1).toInt(), height = m.captured(2).toInt();
        if (isRowIcon(width, height))
            ++f.rowIcons;
        else
            f.images.emplace_back(width, height);
    }
    f.embeddedFonts = int(pdf.count("/FontFile2"));
    return f;
}

class PDFExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade(QStringLiteral("pdf-export"));
        user = facade->getUser();
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // The root amount is a fixed -123.45 and is not summed from the rows a test passes, so the two
    // need not agree.
    CustomReportPtr report(qint64 mainDataType = 4, qint64 predefined = 7)
    {
        auto r = facade->dataAccessor()->createCustomReport();
        r->setUser(user);
        r->setMainDataType(mainDataType);
        r->setPredefinedReportType(predefined);
        r->setChartType(4);
        r->setCurrencyName(QStringLiteral("USD"));
        auto root = TransactionsGroup::groupWithName(QStringLiteral("root"), {});
        root->groupAmount = -123.45;
        r->setTransactionsRootGroup(root);
        return r;
    }

    // The group is item 0, so transaction i stands at index i + 1; the total, if asked for, is a
    // plain text item at the end.
    static std::vector<TLModelItem> rows(int transactions, bool total)
    {
        std::vector<TLModelItem> out;
        auto g = TransactionsGroup::groupWithName(QStringLiteral("Food"), {});
        // Names and values are parallel lists: a value is found by the position of its name, so
        // both must grow together.
        g->groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME")};
        g->groupValuesArray = {-40.0, QStringLiteral("USD")};
        g->groupColor = QColor(200, 10, 10);
        out.emplace_back(ObjectPtr(g));
        for (int i = 0; i < transactions; ++i) {
            auto t = std::make_shared<TransactionDTO>();
            t->setType(2);
            t->desc = QStringLiteral("Row %1").arg(i + 1);
            // Amounts count down with the row number, so "Row 30" is the one with 30.00 and a test
            // can tell the rows apart by amount too.
            t->amount = -(i + 1.0);
            // The day runs from 1 to 28 and starts over, so the date stays valid for any number of
            // rows: i = 28 gives 1 March again.
            t->date = DateHelper::dateWithYear(2025, 3, 1 + i % 28, 12, 0, 0);
            t->accountCurrencyName = QStringLiteral("USD");
            out.emplace_back(ObjectPtr(t));
        }
        if (total)
            out.emplace_back(QStringLiteral("total"));
        return out;
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
};

TEST_F(PDFExportTest, RowsRunTwentyTwoToAPageBelowTheChart)
{
    QImage chart(800, 400, QImage::Format_RGB32);
    chart.fill(QColor(30, 120, 200));
    // At 800 x 400 the chart has to shrink to the 656 points between the side margins of 40, a
    // factor of 0.82, which gives the height 328.
    const FixedChartSnapshot snapshot(chart, QSizeF(800, 400));
    auto exporter = ReportExporterFactory::reportExporterForFormat({{kReportExporterFormatKey, 1}, {kReportExporterPDFQualityKey, 2}});
    ASSERT_TRUE(exporter);
    EXPECT_EQ(exporter->exportMimeType(), QStringLiteral("application/pdf"));
    // The cast is unchecked and holds because format 1 gives the PDF exporter; it is needed for
    // the page count and positions, which the tests read from that class.
    auto* pdf = static_cast<ReportExporterPDF*>(exporter.get());

    // The chart is 656 x 328 at (40, 80); rows 9 to 21 fill page one, so the
    // 14th row drawn (the headings, the group and 12 transactions) opens
    // page two at y 40.
    const QByteArray one = pdf->exportCustomReport(report(), &snapshot, rows(12, false));
    // The chart ends at y 80 + 328 = 408. Slots lie 42 apart from y 40, so slot 9, at 40 + 9 * 42
    // = 418, is the first one clear of it; slot 8 would start at 376, inside the picture.
    EXPECT_EQ(pdf->chartViewRect(), QRectF(40, 80, 656, 328));
    // Slots 9 to 21 take 13 rows and there are 14, so exactly one moves over. One transaction
    // fewer would leave a single page and no longer test the break.
    EXPECT_EQ(pdf->pageCount(), 2);
    EXPECT_EQ(pdf->lastYPosition(), 40);
    const PdfFacts facts = readBack(one);
    EXPECT_TRUE(facts.wellFormed);
    EXPECT_EQ(facts.pages, 2);
    // TALLORA_KEEP_PDF names a folder to keep the document in, to look at it.
    if (const QString keep = qEnvironmentVariable("TALLORA_KEEP_PDF"); !keep.isEmpty()) {
        QFile kept(QDir(keep).filePath(QStringLiteral("rows.pdf")));
        if (kept.open(QIODevice::WriteOnly))
            kept.write(one);
    }
    // The loop below would pass on an empty list without checking anything.
    ASSERT_FALSE(facts.mediaBoxes.isEmpty());
    for (const QString& box : facts.mediaBoxes)
        EXPECT_EQ(box, QStringLiteral("0 0 736.000000 1040.000000"));
    ASSERT_EQ(facts.images.size(), 1u);
    EXPECT_GT(facts.rowIcons, 0);
    EXPECT_GT(facts.embeddedFonts, 0);

    // Without a chart the table starts at slot 1, so 21 rows fit page one.
    ReportExporterPDF plain(1);
    // Headings, group, 18 transactions and the total make 21 rows, which fill slots 1 to 21
    // exactly.
    plain.exportCustomReport(report(), nullptr, rows(18, true));
    EXPECT_EQ(plain.pageCount(), 1);
    ReportExporterPDF longer(1);
    // Text objects that are not last take no row and leave no empty page.
    auto list = rows(18, false);
    // Goes in ahead of the last transaction. Were it given a row of its own, the total would be
    // the 22nd row and open a second page.
    list.insert(list.begin() + 18, QStringLiteral("not the total"));
    list.emplace_back(QStringLiteral("total"));
    longer.exportCustomReport(report(), nullptr, list);
    EXPECT_EQ(longer.pageCount(), 1);
    // The total stands in slot 21, at y 922, the last slot of the page.
    EXPECT_EQ(longer.lastYPosition(), 40 + 42 * 21);
}

TEST_F(PDFExportTest, QualityChangesNothingDrawn)
{
    // The creation date comes from the clock and may differ between two exports, so it is removed
    // before the bytes are compared.
    const auto strip = [](const QByteArray& b) {
        return QString::fromLatin1(b).remove(QRegularExpression(QStringLiteral("/CreationDate \\([^)]*\\)")));
    };
    // Lowest and highest quality used in these tests, exported without chart or receipts; the
    // equality therefore says nothing about how such pictures are encoded.
    ReportExporterPDF low(1), high(3);
    EXPECT_EQ(strip(low.exportCustomReport(report(), nullptr, rows(3, true))), strip(high.exportCustomReport(report(), nullptr, rows(3, true))));
}

TEST_F(PDFExportTest, StatisticsFitOnePage)
{
    auto r = report(1, 9);
    // The statistics travel as the object of the root group, with names, amounts and percentages
    // as parallel lists.
    auto stats = std::make_shared<StatisticsReportDTO>();
    stats->topExpenseCategoriesNamesArray = {QStringLiteral("Rent"), QStringLiteral("Food")};
    stats->topExpenseCategoriesAmountsArray = {700, 300};
    stats->topExpenseCategoriesPercentsArray = {70, 30};
    r->transactionsRootGroup()->setGroupObject(stats);
    ReportExporterPDF exporter(2);
    // The 40 transactions are there to be ignored: as table rows they would need a second page, so
    // one page shows that the statistics layout does not draw them.
    const QByteArray bytes = exporter.exportCustomReport(r, nullptr, rows(40, true));
    EXPECT_EQ(exporter.pageCount(), 1);
    EXPECT_EQ(readBack(bytes).pages, 1);
    // The last block (the counts, five lines) ends the page.
    EXPECT_EQ(exporter.lastYPosition(), 894 + 30 + 20 * 5);
}

TEST_F(PDFExportTest, ReceiptsComeOnlyFromTheImagesFolderAtTheirScale)
{
    QDir images(FSHelper::applicationImagesDirectory());
    ASSERT_TRUE(images.mkpath(QStringLiteral(".")));
    QImage wide(2000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::darkGreen);
    ASSERT_TRUE(wide.save(images.filePath(QStringLiteral("wide.png"))));
    QImage tall(100, 400, QImage::Format_RGB32);
    tall.fill(Qt::blue);
    ASSERT_TRUE(tall.save(images.filePath(QStringLiteral("tall.png"))));
    // One bit a pixel keeps this picture of 48 million pixels at about 6 MB in memory, while its
    // dimensions are what the exporter has to refuse.
    QImage huge(8000, 6000, QImage::Format_Mono);
    huge.fill(0);
    ASSERT_TRUE(huge.save(images.filePath(QStringLiteral("huge.png"))));
    // A folder apart from the images folder, removed with its file when the test ends.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(wide.save(elsewhere.filePath(QStringLiteral("outside.png"))));

    // outside.png holds the very same picture, so its empty size below comes from where it lies
    // and not from its content.
    EXPECT_EQ(ReportExporterPDF::findTheSizeOfTheImage(QUrl::fromLocalFile(images.filePath(QStringLiteral("wide.png")))), QSize(2000, 1000));
    EXPECT_TRUE(ReportExporterPDF::findTheSizeOfTheImage(QUrl::fromLocalFile(elsewhere.filePath(QStringLiteral("outside.png")))).isEmpty());
    EXPECT_TRUE(ReportExporterPDF::findTheSizeOfTheImage(QUrl::fromLocalFile(images.filePath(QStringLiteral("../outside.png")))).isEmpty());
    EXPECT_TRUE(ReportExporterPDF::findTheSizeOfTheImage(QUrl(QStringLiteral("http://127.0.0.1/wide.png"))).isEmpty());

    auto list = rows(2, true);
    // The pointer shares the transaction with the list, so the receipts set on it reach the
    // exporter through list[1]. Item 0 is the group and would make the cast give null.
    auto t = std::dynamic_pointer_cast<TransactionDTO>(itemObject(list[1]));
    // Accepted and refused files alternate, so a refused one must be skipped without ending the
    // appendix: the tall receipt comes after both refusals.
    t->imagesURLsArray = {QUrl::fromLocalFile(images.filePath(QStringLiteral("wide.png"))), QUrl::fromLocalFile(elsewhere.filePath(QStringLiteral("outside.png"))),
                          QUrl::fromLocalFile(images.filePath(QStringLiteral("huge.png"))), QUrl::fromLocalFile(images.filePath(QStringLiteral("tall.png")))};
    auto exporter = ReportExporterFactory::reportExporterForFormat(
        {{kReportExporterFormatKey, 1}, {kReportExporterPDFQualityKey, 1}, {kReportExporterPDFExportImagesKey, true}});
    const QByteArray bytes = exporter->exportCustomReport(report(), nullptr, list);
    const PdfFacts facts = readBack(bytes);
    EXPECT_TRUE(facts.wellFormed);
    // The wide receipt is drawn 716 x 358 (decoded at that size twice over,
    // never larger than the file); the tall one at height 1030 on a page of
    // its own; the outside and the oversized files are left out.
    ASSERT_EQ(facts.images.size(), 2u);
    // Twice the drawn size, 1432 x 716, is below the file's 2000 x 1000, so the picture is reduced
    // before it is embedded.
    EXPECT_EQ(facts.images[0], QSize(1432, 716));
    // Drawn 1030 high it would want 2060 pixels, but the file has 400, so it goes in at its own
    // size and is not enlarged.
    EXPECT_EQ(facts.images[1], QSize(100, 400));
    // The five table rows take one page and the two receipts a page each.
    EXPECT_EQ(static_cast<ReportExporterPDF*>(exporter.get())->pageCount(), 3);

    QTemporaryDir out;
    QFile file(out.filePath(QStringLiteral("receipts.pdf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closed before the reader starts, so that the buffered bytes are on disk when qpdf opens the
    // file.
    file.close();
    QProcess check;
    check.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), file.fileName()});
    // qpdf is optional here: where it cannot be started the check is passed over, and the
    // assertions above still stand.
    if (check.waitForStarted()) {
        check.waitForFinished();
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
}

// The exported bytes as a file in the folder, for the system's readers; its
// path, empty when it cannot be written.
QString writtenPdf(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    // A partly written file counts as a failure too, so a reader is not given a truncated
    // document. On success the file closes as the function returns, before the path is used.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return path;
}

// Runs one of the system's PDF readers on a file; empty when it is missing.
QString runReader(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    // A program that does not start, or runs beyond 30 seconds, gives an empty text and leaves
    // exitCode as the caller set it.
    if (!p.waitForStarted() || !p.waitForFinished(30000))
        return {};
    if (exitCode)
        *exitCode = p.exitCode();
    // Only standard output is returned; what a reader prints as errors does not appear in the
    // tests' messages.
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(PDFExportTest, OtherReadersFindTitleRowsTotalAndFonts)
{
    QImage chart(800, 400, QImage::Format_RGB32);
    chart.fill(QColor(30, 120, 200));
    const FixedChartSnapshot snapshot(chart, QSizeF(800, 400));
    auto exporter = ReportExporterFactory::reportExporterForFormat({{kReportExporterFormatKey, 1}, {kReportExporterPDFQualityKey, 2}});
    ASSERT_TRUE(exporter);
    auto r = report();
    const QString title = r->titleName();
    ASSERT_FALSE(title.isEmpty());
    // A key without a translation would come back as the key itself and still be found in the PDF,
    // so it is ruled out first.
    EXPECT_FALSE(title.startsWith(QLatin1String("LBL_"))) << "untranslated title " << title.toStdString();
    // Headings, group, 30 transactions and total make 33 rows: 13 below the chart and 20 on the
    // second page, the two pages expected below.
    const QByteArray bytes = static_cast<ReportExporterPDF*>(exporter.get())->exportCustomReport(r, &snapshot, rows(30, true));

    QTemporaryDir out;
    const QString path = writtenPdf(out, QStringLiteral("report.pdf"), bytes);
    ASSERT_FALSE(path.isEmpty());

    // Starts at -1 because runReader does not touch it when qpdf cannot be run; this test then
    // fails, unlike the receipts test.
    int code = -1;
    runReader(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &code);
    EXPECT_EQ(code, 0) << "qpdf --check refused the file (is qpdf installed?)";

    const QString info = runReader(QStringLiteral("pdfinfo"), {path});
    ASSERT_FALSE(info.isEmpty()) << "pdfinfo is missing";
    // The word boundary keeps a count such as 20 from passing as 2.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\b")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+736 x 1040 pts")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("Title:"))) << info.toStdString();

    // The text reads in order: the title, the group, its rows, the total.
    const QString text = runReader(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    qsizetype at = text.indexOf(title);
    EXPECT_GE(at, 0) << text.toStdString();
    // The line ends matter: without them "Row 1" would also match "Row 10" and "Row 2" would match
    // "Row 20". The amount is searched without its sign.
    for (const QString& expected : {QStringLiteral("Food"), QStringLiteral("Row 1\n"), QStringLiteral("Row 2\n"), QStringLiteral("Row 30\n"),
                                    QStringLiteral("30.00 USD"),
                                    LSTR(QStringLiteral("LBL_TOTAL"))}) {
        // Each search starts at the previous find, so a text that stands earlier in the document
        // does not count. A negative start would make indexOf count from the end, hence the 0.
        const qsizetype next = text.indexOf(expected, at < 0 ? 0 : at);
        EXPECT_GT(next, at) << expected.toStdString() << " missing or out of order";
        // A missing text gives -1; keeping the larger position lets the remaining texts still be
        // checked from the last one found.
        at = std::max(at, next);
    }

    // One picture besides the rows' icons: the chart.
    const QString images = runReader(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
    QStringList imageLines;
    // The first two lines of the listing are the column names and a rule, so the pictures start at
    // the third.
    for (const QString& line : images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2)) {
        // page num type width height ...
        const QStringList columns = line.simplified().split(QLatin1Char(' '));
        // The column count is checked first because the width and height are read from the fourth
        // and fifth columns.
        if (columns.size() > 4 && !isRowIcon(columns[3].toInt(), columns[4].toInt()))
            imageLines << line;
    }
    EXPECT_EQ(imageLines.size(), 1) << images.toStdString();

    // Every font is embedded.
    const QString fonts = runReader(QStringLiteral("pdffonts"), {path});
    const QStringList fontLines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // An empty listing, as from a missing pdffonts, would let the loop below pass without a font
    // being looked at.
    EXPECT_FALSE(fontLines.isEmpty()) << fonts.toStdString();
    for (const QString& line : fontLines)
        EXPECT_TRUE(line.contains(QRegularExpression(QStringLiteral("\\byes\\s+(yes|no)\\s+(yes|no)\\s+\\d+\\s+\\d+\\s*$"))))
            << "not embedded: " << line.toStdString();
}

} // namespace

// A report of shares (categories, payees, tags) heads its two amount
// columns over them: "Total" ends where the rows' amounts end, "%" where
// their shares end, as a reader of the file finds the words.
TEST_F(PDFExportTest, ShareHeadingsStandOverTheirColumns)
{
    auto exporter = ReportExporterFactory::reportExporterForFormat({{kReportExporterFormatKey, 1}});
    ASSERT_TRUE(exporter);
    std::vector<TLModelItem> items;
    const struct {
        const char* name;
        // Amounts of different length on purpose: 40 and 2400 share a right edge only if the
        // column is aligned to the right.
        double amount, share;
    } groups[] = {{"Food", -40.0, 62.5}, {"Fuel", -2400.0, 37.5}};
    for (const auto& row : groups) {
        auto g = TransactionsGroup::groupWithName(QString::fromLatin1(row.name), {});
        // The percentage beside the amount is what gives these rows a second number column; the
        // groups made by rows() have none.
        g->groupValuesNamesArray = {QStringLiteral("AMOUNT"), QStringLiteral("CURRENCY_NAME"), QStringLiteral("AMOUNT_PERCENTS")};
        g->groupValuesArray = {row.amount, QStringLiteral("USD"), row.share};
        g->groupColor = QColor(200, 10, 10);
        items.emplace_back(ObjectPtr(g));
    }
    const QByteArray bytes = static_cast<ReportExporterPDF*>(exporter.get())->exportCustomReport(report(), nullptr, items);
    QTemporaryDir out;
    const QString path = writtenPdf(out, QStringLiteral("shares.pdf"), bytes);
    ASSERT_FALSE(path.isEmpty());
    // With -bbox the reader writes a rectangle for each word, which makes the columns measurable.
    const QString boxes = runReader(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    ASSERT_FALSE(boxes.isEmpty()) << "pdftotext is missing";

    // The words of each line (by its top), left to right.
    struct Word {
        double left, right;
        QString text;
    };
    // A row's name and amounts are drawn a point or two apart in height.
    std::vector<std::pair<double, std::vector<Word>>> lines;
    // Captures left, top, right and text in that order; the bottom edge is matched but not kept.
    static const QRegularExpression word(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"[\\d.]+\">([^<]*)</word>"));
    for (const auto& m : word.globalMatch(boxes)) {
        const double top = m.captured(2).toDouble();
        // A word joins the line whose first word has its top less than 6 points away. Table rows
        // are 42 apart, so neighbouring rows cannot merge.
        auto line = std::find_if(lines.begin(), lines.end(), [&](const auto& l) { return std::fabs(l.first - top) < 6; });
        if (line == lines.end())
            line = lines.insert(lines.end(), {top, {}});
        line->second.push_back({m.captured(1).toDouble(), m.captured(3).toDouble(), m.captured(4)});
    }
    // Sorts the words from left to right before looking at the first, since the reader may list
    // them in another order. Gives a copy of the first matching line, or an empty list, which the
    // size checks below turn into a failure.
    const auto lineStarting = [&](const QString& first) -> std::vector<Word> {
        for (auto& [top, words] : lines) {
            std::sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.left < b.left; });
            if (!words.empty() && words.front().text == first)
                return words;
        }
        return {};
    };
    // A heading may be several words in the current language, and the reader splits them, so the
    // line is recognised by the first one.
    const std::vector<Word> heading = lineStarting(LSTR(QStringLiteral("LBL_CATEGORY_NAME")).split(QLatin1Char(' ')).front());
    ASSERT_GE(heading.size(), 3u) << boxes.toStdString();
    const Word& share = heading.back();
    // Counted from the right, because the name column may hold any number of words.
    const Word& total = heading[heading.size() - 2];
    EXPECT_EQ(share.text, QStringLiteral("%"));
    // For a heading of several words the last one stands here, and its right edge is the edge of
    // the column.
    EXPECT_EQ(total.text, LSTR(QStringLiteral("LBL_TOTAL")).split(QLatin1Char(' ')).back());
    for (const auto& row : groups) {
        SCOPED_TRACE(row.name);
        const std::vector<Word> words = lineStarting(QString::fromLatin1(row.name));
        ASSERT_GE(words.size(), 3u);
        // Right edges are compared with 2 points of tolerance, as headings and rows need not be
        // drawn to the same fraction of a point.
        EXPECT_NEAR(words.back().right, share.right, 2.0) << "the share ends under %";
        EXPECT_NEAR(words[words.size() - 2].right, total.right, 2.0) << "the amount ends under the total";
        // Rules out that both columns lie on top of each other, which matching right edges alone
        // would not show for each row.
        EXPECT_LT(total.right, words.back().left) << "the amount column stands left of the share";
    }
}

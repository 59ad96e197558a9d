// A PDF's pages through the PDF module beside the platform library: read and
// drawn, refused when the bytes are no PDF; without a module that loads and
// has the entry, nothing opens and the log says which module and why.
#include "platform/system/ModuleEntry.h"
#include "platform/system/PdfPages.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

class PdfPagesTest : public ::testing::Test {
protected:
    void TearDown() override { platform::PdfPages::setModulePathForTesting(QString()); }
};

} // namespace

TEST_F(PdfPagesTest, APdfOpensThroughTheModuleAndOtherBytesDoNot)
{
    ASSERT_TRUE(QFileInfo::exists(platform::platformModulePath(QStringLiteral("libTalloraPdf.so"))));
    const std::unique_ptr<platform::PdfPages> pages = platform::PdfPages::open(testsupport::twoPagePdf());
    ASSERT_TRUE(pages);
    EXPECT_EQ(pages->pageCount(), 2);
    const QSizeF size = pages->pagePointSize(0);
    EXPECT_NEAR(size.width(), 297.6, 1.0);  // A6 in points
    EXPECT_NEAR(size.height(), 419.5, 1.0);
    const QImage first = pages->render(0, QSize(100, 141));
    ASSERT_EQ(first.size(), QSize(100, 141));
    EXPECT_EQ(QColor(first.pixel(50, 70)).red(), 255);
    EXPECT_LT(QColor(first.pixel(50, 70)).green(), 30);

    for (const QByteArray& bytes : {QByteArray(), QByteArray("%PDF-1.4 and then nothing"), QByteArray("not a document at all")})
        EXPECT_FALSE(platform::PdfPages::open(bytes)) << bytes.constData();
}

TEST_F(PdfPagesTest, WithoutAModuleThatLoadsNothingOpensAndTheLogSaysWhy)
{
    const QByteArray pdf = testsupport::twoPagePdf();
    for (const testsupport::BrokenModule& c : testsupport::brokenModules(platform::platformModulePath(QStringLiteral("libTalloraPlatform.so")))) {
        SCOPED_TRACE(c.name);
        platform::PdfPages::setModulePathForTesting(c.path);
        testsupport::StderrCapture capture(true);
        EXPECT_FALSE(platform::PdfPages::open(pdf));
        const QByteArray printed = capture.text();
        EXPECT_TRUE(printed.contains(c.logged)) << printed.constData();
        EXPECT_TRUE(printed.contains(QFile::encodeName(c.path))) << printed.constData();
    }
    platform::PdfPages::setModulePathForTesting(QString());
    EXPECT_TRUE(platform::PdfPages::open(pdf));
}

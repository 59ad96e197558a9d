// The web view's navigation policy: which addresses a page may load.
#include "app/reports/charts/ChartView.h"
#include "platform/web/WebView.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(NavigationPolicy, OnlyFilesUnderItsRootsAfterResolvingLinks)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("pages"));
    // Opening for writing and closing creates an empty file. The files must exist on disk, because
    // a path that cannot be resolved is refused, as the missing.html case shows.
    QFile page(dir.filePath(QStringLiteral("pages/a.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.close();
    QFile secret(dir.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.close();
    // The link lies inside the allowed root but its target does not, so the answer has to depend
    // on the resolved path.
    ASSERT_TRUE(QFile::link(secret.fileName(), dir.filePath(QStringLiteral("pages/link.txt"))));
    QDir(dir.path()).mkpath(QStringLiteral("pages-other"));
    // As plain text this path begins with the path of the allowed root; only a comparison by whole
    // directory names tells them apart.
    QFile sibling(dir.filePath(QStringLiteral("pages-other/b.html")));
    ASSERT_TRUE(sibling.open(QIODevice::WriteOnly));
    sibling.close();

    platform::web::NavigationPolicy policy;
    policy.allowedLocalRoots = {dir.filePath(QStringLiteral("pages"))};
    // An address with this scheme is reported by isIntercepted and still not loaded: allowsUrl
    // refuses it in the last case.
    policy.interceptedScheme = QStringLiteral("tallora");
    struct Case {
        QUrl url;
        bool allowed;
    } cases[] = {
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("pages/a.html"))), true},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("pages/../secret.txt"))), false},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("pages/link.txt"))), false},  // a link out of the root
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("pages-other/b.html"))), false},  // a name that only begins alike
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("pages/missing.html"))), false},
        {QUrl(QStringLiteral("http://127.0.0.1/x.png")), false},
        {QUrl(QStringLiteral("https://example.org/")), false},
        {QUrl(QStringLiteral("data:text/html,hi")), false},
        {QUrl(QStringLiteral("tallora://callback?code=1")), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy.allowsUrl(c.url), c.allowed) << c.url.toString().toStdString();
    // The scheme matches in any letter case, as QUrl stores it in lower case.
    EXPECT_TRUE(policy.isIntercepted(QUrl(QStringLiteral("TALLORA://callback"))));
    // Here callback is the host, and only the scheme counts.
    EXPECT_FALSE(policy.isIntercepted(QUrl(QStringLiteral("https://callback"))));
}

TEST(NavigationPolicy, ChartsReachTheirPagesAndChartJsOnly)
{
    const platform::web::NavigationPolicy policy = ChartView::chartNavigationPolicy();
    // Separate from allowsUrl, which still accepts the page and the library below.
    EXPECT_FALSE(policy.allowsNavigation);
    EXPECT_TRUE(policy.allowsUrl(QUrl::fromLocalFile(ChartView::chartsDirectory() + QStringLiteral("/Categories.html"))));
    EXPECT_TRUE(policy.allowsUrl(QUrl::fromLocalFile(ChartView::chartLibraryPath())));
    // A script at another path is refused even though it belongs to the same library by name.
    EXPECT_FALSE(policy.allowsUrl(QUrl::fromLocalFile(QStringLiteral("/usr/share/javascript/chart.js/chart.esm.js"))));
    EXPECT_FALSE(policy.allowsUrl(QUrl::fromLocalFile(QStringLiteral("/etc/passwd"))));
}

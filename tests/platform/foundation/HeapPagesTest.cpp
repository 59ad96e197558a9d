// The heap asks for large pages: the part it grew by carries the advice.
#include "platform/foundation/HeapPages.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace {

// Whether a region of the heap carries the large-page advice ("hg"), read
// from the process's own map.
bool heapRegionIsAdvised()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return false;
    bool inHeap = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QByteArray first = line.left(line.indexOf(' '));
        // A region's first line: its address range, then what it maps.
        if (first.contains('-') && !first.endsWith(':'))
            inHeap = line.trimmed().endsWith("[heap]");
        else if (inHeap && line.startsWith("VmFlags:") && line.split(' ').contains("hg"))
            return true;
    }
    return false;
}

} // namespace

TEST(HeapPages, TheHeapAChangeGrowsCarriesTheLargePageAdvice)
{
    platform::heap::preferLargePages();
    // Small blocks, as objects and records are, well past the growth step.
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 40000; ++i) {
        blocks.push_back(std::make_unique<char[]>(3000));
        blocks.back()[0] = char(i);
    }
    platform::heap::preferLargePages();
    if (!QFile::exists(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled")))
        GTEST_SKIP() << "this system has no large pages for a program's heap";
    EXPECT_TRUE(heapRegionIsAdvised());
    // Asking again without growth changes nothing and stays advised.
    platform::heap::preferLargePages();
    EXPECT_TRUE(heapRegionIsAdvised());
}

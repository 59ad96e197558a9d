// A save the disk refuses: the user hears of it with the store's reason
// whichever operation saved, the changes stay in the program, and the next
// save once there is room writes every one of them.
#include "LifecycleFixture.h"

#include "core/foundation/TalloraEvents.h"
#include "core/model/DataAccessor.h"
#include "platform/store/FetchRequest.h"

#include <csignal>
#include <sys/resource.h>

using namespace lifecycle_test;

namespace {

// While it lives, no file of this process grows past its first 4 KiB (the
// store's log among them), as on a full disk: no mount and no rights needed.
class FullDisk {
public:
    FullDisk()
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedSignal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit tiny{4096, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedSignal);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedSignal)(int) = SIG_DFL;
};

class FailedSavesTest : public LifecycleFixture {
protected:
    void SetUp() override
    {
        LifecycleFixture::SetUp();
        watch();
    }
    void watch()
    {
        TalloraManager::addObserver(&reasons, tallora_events::DataSaveFailed, [this](const Notification& n) {
            reasons << n.userInfo.value(tallora_events::DataSaveFailedReasonKey).toString();
        });
    }
    void TearDown() override
    {
        TalloraManager::removeObserver(&reasons);
        LifecycleFixture::TearDown();
    }
    int count(const char* entity) { return int(context().countForFetchRequest(FetchRequest(QString::fromLatin1(entity)))); }
    QStringList accountNames()
    {
        QStringList names;
        for (const auto& a : user->accountsArray())
            names << a->name();
        names.sort();
        return names;
    }
    QStringList reasons;
};

} // namespace

TEST_F(FailedSavesTest, AFullDiskIsToldWithItsReasonAndTheChangesWaitForTheNextSave)
{
    ASSERT_TRUE(cash(QStringLiteral("Before")));
    ASSERT_TRUE(reasons.isEmpty());
    bool saved = true;
    {
        FullDisk full;
        for (int i = 0; i < 1200; ++i)
            facade->dataAccessor()->createPayeeWithName(QStringLiteral("Payee %1").arg(i));
        saved = facade->saveData();
        // An operation that saves and cannot act on the answer: the event speaks for it.
        cash(QStringLiteral("On the full disk"));
        // Bulk work that holds every other event back lets this one through.
        facade->disableNotifications();
        facade->saveData();
        facade->enableNotifications();
    }
    EXPECT_FALSE(saved);
    ASSERT_EQ(reasons.size(), 3);
    for (const QString& r : reasons)
        EXPECT_FALSE(r.isEmpty());
    // Still in the program, and the next save once there is room writes them all.
    EXPECT_EQ(count("Payee"), 1200);
    ASSERT_TRUE(cash(QStringLiteral("After")));
    EXPECT_EQ(reasons.size(), 3);

    stop();
    start();
    watch();
    EXPECT_EQ(count("Payee"), 1200);
    EXPECT_EQ(accountNames(), (QStringList{"After", "Before", "On the full disk"}));
}

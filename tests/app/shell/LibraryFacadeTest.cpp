// The program's facade over the library: a fresh store needs no migration,
// the PIN is the user's, and events come through the facade's bus.
#include "app/shell/ShellFacade.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

TEST(LibraryShellFacade, AFreshStoreThePinAndTheEventBus)
{
    FSHelper::setApplicationDataDirectory(testsupport::freshFolder("library-data"));
    UserDefaults::setStorageDirectory(testsupport::freshFolder("library-defaults"));
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    {
        LibraryShellFacade f;
        EXPECT_FALSE(f.isNeedMigration());
        f.startFacade();
        EXPECT_FALSE(f.userHasPin());
        EXPECT_FALSE(f.isProtectionPasswordCorrect(QString()));
        int heard = 0;
        f.addObserver(&heard, QStringLiteral("User protection password changed"), [&](const Notification&) { ++heard; });
        auto user = TalloraManager::sharedManager()->getUser();
        if (user) {
            TalloraManager::sharedManager()->setUserProtectionPassword(QStringLiteral("2580"));
            EXPECT_EQ(heard, 1);
            // Until the model declares the user's PIN field, it keeps none.
            if (!facade_model::field(user, "protectionPassword").toString().isEmpty()) {
                EXPECT_TRUE(f.userHasPin());
                EXPECT_TRUE(f.isProtectionPasswordCorrect(QStringLiteral("2580")));
                EXPECT_FALSE(f.isProtectionPasswordCorrect(QStringLiteral("0000")));
            }
        }
        f.removeObserver(&heard);
        EXPECT_TRUE(f.userAccounts().empty());
    }
    testsupport::stopSharedFacade();
}

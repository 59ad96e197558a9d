// The program's facade over the library: a fresh store needs no migration,
// the PIN is the user's, and events come through the facade's bus.
#include "app/shell/ShellFacade.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/PinVerifier.h"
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
    // Both folders and the manual clock are set before the facade is constructed, so start-up
    // finds an empty store and empty defaults, and isNeedMigration() and userHasPin() can both be
    // expected to be false.
    FSHelper::setApplicationDataDirectory(testsupport::freshFolder("library-data"));
    UserDefaults::setStorageDirectory(testsupport::freshFolder("library-defaults"));
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    {
        LibraryShellFacade f;
        EXPECT_FALSE(f.isNeedMigration());
        f.startFacade();
        EXPECT_FALSE(f.userHasPin());
        int heard = 0;
        // The address of heard is the observer's key. The callback holds heard by reference, so
        // removeObserver(&heard) has to run before the variable's scope ends.
        f.addObserver(&heard, QStringLiteral("User protection password changed"), [&](const Notification&) { ++heard; });
        auto user = TalloraManager::sharedManager()->getUser();
        if (user) {
            TalloraManager::sharedManager()->setUserProtectionPassword(QStringLiteral("2580"));
            EXPECT_EQ(heard, 1);
            EXPECT_TRUE(f.userHasPin());
            // The checks answer later, on the main thread.
            QObject context;
            // An answer is kept together with its PIN because the callback receives just a bool;
            // the comparison below then does not depend on the order in which the three answers
            // arrive.
            std::vector<std::pair<QString, bool>> answers;
            for (const QString& pin : {QStringLiteral("2580"), QStringLiteral("0000"), QString()})
                f.checkProtectionPassword(pin, &context, [&answers, pin](bool same) { answers.emplace_back(pin, same); });
            // An answer given inside checkProtectionPassword() would already be in the list here,
            // since the test has not run the event loop after the three calls.
            EXPECT_TRUE(answers.empty());
            ASSERT_TRUE(testsupport::spinUntil([&] { return answers.size() == 3; }, std::chrono::seconds(10)));
            for (const auto& [pin, same] : answers)
                EXPECT_EQ(same, pin == QStringLiteral("2580")) << pin.toStdString();
            // A new PIN is derived on a worker and stored on the main thread.
            bool saved = false;
            f.setProtectionPassword(QStringLiteral("1470"), &context, [&](bool ok) { saved = ok; });
            ASSERT_TRUE(testsupport::spinUntil([&] { return saved; }, std::chrono::seconds(10)));
            EXPECT_TRUE(pin_verifier::matches(QStringLiteral("1470"), user->storedProtectionPassword()));
            // One notification came from setting 2580 through the manager and one from setting
            // 1470 through the facade, which makes 2 before the PIN is removed.
            EXPECT_EQ(heard, 2);
            EXPECT_TRUE(f.removeProtectionPassword());
            EXPECT_FALSE(f.userHasPin());
        }
        f.removeObserver(&heard);
        EXPECT_TRUE(f.userAccounts().empty());
    }
    testsupport::stopSharedFacade();
}

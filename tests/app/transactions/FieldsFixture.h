#pragma once
// The transaction fields over a real store: a shared facade on fresh folders
// with the reference data plugged in, a window the fields and their pickers
// live in, a delegate that records every notice, alerts answered by a
// recorder, deferred steps on a manual clock, and typing through Qt's test
// events.
#include "app/toolkit/FloePopoverWindowController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/fields/TransactionDataSelectorField.h"
#include "app/transactions/fields/TransactionDescriptionField.h"
#include "app/transactions/fields/TransactionCheckField.h"
#include "core/foundation/StringExtensions.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"
#include "support/FacadeFixture.h"
#include "support/OperationFieldsBuilder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Records what a field tells its host.
struct NoticeRecorder : TransactionDescriptionFieldDelegate, TransactionCheckFieldDelegate {
    int willChange = 0;
    int didChange = 0;
    std::vector<ObjectPtr> picked;
    std::vector<std::shared_ptr<StringHistoryItem>> items;
    std::optional<QString> nextCheck;
    bool fieldWillChange(TransactionDataSelectorField*) override
    {
        ++willChange;
        return true;
    }
    void fieldDidChanged(TransactionDataSelectorField*) override { ++didChange; }
    void transactionDataSelectorField(TransactionDataSelectorField*, const ObjectPtr& o) override { picked.push_back(o); }
    std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) override
    {
        // As the forms answer: the items containing the text, without empty ones.
        std::vector<std::shared_ptr<StringHistoryItem>> out;
        for (const auto& i : items)
            if (!i->string().isEmpty() && containSubStringDecomposed(i->string(), field->text()))
                out.push_back(i);
        return out;
    }
    std::optional<QString> checkFieldNeedsNextCheck() override { return nextCheck; }
};

class FieldsFixture : public ::testing::Test {
public:
    // A field of the class in the window, at the top, with the recorder as delegate.
    template <typename T>
    T* place(double y = 20, double width = 560)
    {
        auto field = TransactionDataSelectorField::createWithViewController<T>(nullptr, &notices);
        EXPECT_NE(field, nullptr);
        T* f = field.release();
        const double h = f->expectedHeight() > 0 ? f->expectedHeight() : f->height();
        f->setFrame({20, window->contentView()->height() - y - h, width, h});
        window->contentView()->addSubview(f);
        testsupport::spinFor(1ms);
        return f;
    }

protected:
    void SetUp() override
    {
        FloePopoverWindowController::setFadeDuration(0.0);
        clock = std::make_shared<ManualClock>();
        TLDelayedPerform::setClock(clock);
        TransactionAlerts::setPresenter([this](const TransactionAlert& a) {
            alerts << a.messageKey;
            if (answerWithAction && a.action)
                a.action();
            if (a.dismissed)
                a.dismissed();
        });
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        facade = testsupport::startSharedFacade(QStringLiteral("fields"));
        user = facade->getUser();
        ASSERT_NE(user, nullptr);
        for (const auto& c : facade->getTopCategories())
            facade->deleteCategory(c);
        UserDefaults::standardUserDefaults()->removeAllObjects();
        window = std::make_unique<platform::ui::Window>(platform::ui::Rect{100, 100, 640, 520});
        window->makeKeyAndOrderFront();
        testsupport::spinUntil([this] { return QApplication::activeWindow() == window->widget(); }, 1s);
        // Classic typing: digits from the left.
        user->appSettings()->setUsePOSInputStyle(false);
    }
    void TearDown() override
    {
        PopoversManager::sharedPopoverManager()->dismissAllPopovers();
        testsupport::spinFor(5ms);
        window.reset();
        testsupport::spinFor(5ms);
        testsupport::stopSharedFacade();
        TransactionAlerts::setPresenter(nullptr);
        TLDelayedPerform::setClock(nullptr);
    }

    std::shared_ptr<TLAccount> cash(const QString& name, const QString& currency = QStringLiteral("USD"))
    {
        return testsupport::AccountEntry().name(name).currency(currency).openingBalance(0).createCash(*facade, user);
    }
    std::shared_ptr<TLCategory> category(const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr, int type = 1)
    {
        return facade->createCategoryForUser(user, name, QStringLiteral("tl2_category_icon_010"), parent, type);
    }
    static void settle() { testsupport::spinFor(3ms); }

    // Keys to the widget as the keyboard gives them.
    static void type(QWidget* w, const QString& text) { QTest::keyClicks(w, text); }
    static void key(QWidget* w, Qt::Key k)
    {
        QPointer<QWidget> target(w);
        QTest::keyPress(w, k);
        if (target)
            QTest::keyRelease(w, k);
    }
    // A key typed while the popover has the keyboard (it takes it when shown).
    static void keyToPopover(TLPopoverController* popover, Qt::Key k)
    {
        ASSERT_NE(popover, nullptr);
        ASSERT_NE(popover->popoverWindow(), nullptr);
        QWidget* panel = popover->popoverWindow()->widget();
        testsupport::spinUntil([panel] { return QApplication::activeWindow() == panel; }, 1s);
        QPointer<QWidget> target = QApplication::focusWidget() && QApplication::focusWidget()->window() == panel ? QApplication::focusWidget() : panel;
        QTest::keyPress(target, k);
        if (target)  // the key may have closed the popover
            QTest::keyRelease(target, k);
    }
    // The widget that has the keyboard in the active window.
    static QWidget* focused() { return QApplication::focusWidget(); }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<platform::ui::Window> window;
    NoticeRecorder notices;
    QStringList alerts;
    bool answerWithAction = false;
};

#pragma once
// The pickers over a real store: a shared facade on fresh folders with the
// reference-data operations plugged in, and helpers that make categories,
// payees and tags through the facade and drive a list's rows as a click,
// the keyboard or a typed search would.
#include "app/toolkit/FloePopoverWindowController.h"
#include "app/toolkit/TLTableViewCell.h"
#include "app/toolkit/TLTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/Tag.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

class PickerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FloePopoverWindowController::setFadeDuration(0.01);
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        facade = testsupport::startSharedFacade("pickers");
        user = facade->getUser();
        ASSERT_NE(user, nullptr);
        for (const auto& c : facade->getTopCategories())
            facade->deleteCategory(c);
    }
    void TearDown() override
    {
        testsupport::spinFor(10ms);
        testsupport::stopSharedFacade();
    }

    std::shared_ptr<TLCategory> category(const QString& name, const std::shared_ptr<TLCategory>& parent = nullptr, int type = 1)
    {
        return facade->createCategoryForUser(user, name, QStringLiteral("tl2_category_icon_010"), parent, type);
    }
    std::shared_ptr<Payee> payee(const QString& name) { return facade->createPayeeForUser(user, name); }
    std::shared_ptr<Tag> tag(const QString& name) { return facade->createTagForUser(user, name); }
    // Lets the pickers hear the events of the operations just run.
    static void settle() { testsupport::spinFor(5ms); }

    // The text a row view shows, through its label.
    static QString labelOf(View* v)
    {
        auto* cell = dynamic_cast<TLTableViewCell*>(v);
        return cell && cell->textLabel() ? cell->textLabel()->stringValue() : QString();
    }
    // Lays the table out so that every row has its view.
    static void layOut(TLTableViewController* list, double height = 2000)
    {
        TLDynamicTableView* t = list->tableView();
        if (auto* scroll = t->enclosingScrollView())
            scroll->setFrameSize({300, height});
        t->setFrameSize({300, height});
        t->reloadData();
        t->displayIfNeeded();
    }
    // A left click in the middle of the row, as the mouse gives it.
    static void clickRow(TLTableViewController* list, long row)
    {
        TLDynamicTableView* t = list->tableView();
        const platform::ui::Rect r = t->rectOfRow(row);
        const QPointF at(r.midX(), r.midY());  // the table is flipped: y runs down as in Qt
        QMouseEvent down(QEvent::MouseButtonPress, at, t->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, t->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(t, &up);
    }
    static void key(QWidget* w, Qt::Key k, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(w, &release);
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
};

// The base list model knows which objects it holds: an object is held once,
// texts any number of times, and removal or clearing lets it in again.
#include "core/manager/TLModelController.h"
#include "platform/foundation/Object.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// All items share one description, so a and b can only be told apart as objects, not by their
// text.
struct Item : Object {
    QString description() const override { return QStringLiteral("<Item>"); }
};

// Keeps the events in the order they arrive, so the test can check the kind of each one as well as
// the number.
struct Calls : TLListener {
    QStringList calls;
    bool onAdded(TLNotifications&, const TLModelItem&) override { calls << "added";
        return true; }
    bool onRemoved(TLNotifications&, const TLModelItem&) override { calls << "removed";
        return true; }
    bool onChangedItem(TLNotifications&, const TLModelItem&) override { calls << "item";
        return true; }
};

TEST(ListModelMembershipTest, HeldOnceUntilRemovedOrCleared)
{
    TLModelController model;
    auto calls = std::make_shared<Calls>();
    model.addListener(calls);
    auto a = std::make_shared<Item>(), b = std::make_shared<Item>();
    model.addObject(TLModelItem(ObjectPtr(a)));
    model.addObject(TLModelItem(ObjectPtr(a)));
    model.addObject(TLModelItem(QStringLiteral("June")));
    model.addObject(TLModelItem(QStringLiteral("June")));
    model.addObject(TLModelItem(ObjectPtr(b)));
    EXPECT_EQ(model.count(), 4);
    model.removeObject(TLModelItem(ObjectPtr(a)));
    // The object is already gone, yet the removal is still reported. A listener must not take
    // "removed" as proof that the count went down.
    model.removeObject(TLModelItem(ObjectPtr(a)));
    model.addObject(TLModelItem(ObjectPtr(a)));
    // One event for each of the eight calls: the second add of a gives "item" instead of "added"
    // and leaves the count alone.
    EXPECT_EQ(calls->calls, (QStringList{"added", "item", "added", "added", "added", "removed", "removed", "added"}));
    const auto rows = model.objects();
    ASSERT_EQ(rows.size(), 4u);
    // Adding a again puts it at the end, behind both texts and b, not back in its old place.
    EXPECT_EQ(itemObject(rows.back()), a);
    model.clear();
    // Emptied after the model is cleared, so anything reported by the clearing itself stays out of
    // the next comparison.
    calls->calls.clear();
    model.addObject(TLModelItem(ObjectPtr(b)));
    model.removeObject(TLModelItem(QStringLiteral("June")));
    EXPECT_EQ(calls->calls, (QStringList{"added", "removed"}));
    EXPECT_EQ(model.count(), 1);

    // A large fill goes through the same rules.
    std::vector<std::shared_ptr<Item>> many(5000);
    for (auto& m : many)
        m = std::make_shared<Item>();
    model.addObjectsFromArray(many);
    model.addObjectsFromArray(many);
    // The second fill adds nothing: b and 5000 distinct items make 5001.
    EXPECT_EQ(model.count(), 5001);
}

} // namespace

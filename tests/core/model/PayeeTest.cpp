/*
 * Takes a payee through its life in a store: insert, link to a user, save, reopen, fetch and
 * export as XML. The name holds all five characters that XML escapes, so both storage and export
 * are tested on them.
 */
#include "ModelTestSupport.h"
#include "core/model/Payee.h"
#include "core/model/User.h"

#include <gtest/gtest.h>

TEST(PayeeEntity, InsertSaveReopenAndRecord)
{
    ModelStore s(QStringLiteral("payee-basic"));
    auto user = s.ctx().insertNewObject<User>();
    auto payee = s.ctx().insertNewObject<Payee>();
    ASSERT_TRUE(user && payee);
    EXPECT_FALSE(payee->GID().isEmpty());
    EXPECT_TRUE(payee->objectCreationDate().has_value());
    payee->setName(QStringLiteral("Acme & \"Sons\" 'Ltd' <x>"));
    payee->setUser(user);
    EXPECT_EQ(user->payees().size(), 1u);
    const QString gid = payee->GID();
    Error e;
    ASSERT_TRUE(s.ctx().save(&e)) << e.message.toStdString();
    s.reopen();
    // The lowercased GID finds the row only because the comparison ignores case.
    auto found = s.ctx().fetch<Payee>(FetchRequest(QStringLiteral("Payee"), Predicate::compare(QStringLiteral("GID"), Predicate::Eq, gid.toLower(), Predicate::CaseInsensitive)));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name(), QStringLiteral("Acme & \"Sons\" 'Ltd' <x>"));
    ASSERT_TRUE(found[0]->user());
    EXPECT_EQ(found[0]->user()->payees().size(), 1u);
    EXPECT_EQ(found[0]->objectDataXML(),
              QStringLiteral("<objectData objectGID='%1' name='Acme &amp; &quot;Sons&quot; &apos;Ltd&apos; &lt;x&gt;'></objectData>").arg(gid));
    // The same row twice is the same object.
    auto again = s.ctx().fetch<Payee>(FetchRequest(QStringLiteral("SyncObject")));
    // Asking for SyncObject returns the payee alone, as the very object fetched before and not a
    // second copy.
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], found[0]);
}

// Tag expressions: reading, binding of the operators, evaluation, rendering
// and repair when a tag goes.
#include "core/manager/TagsPredicate.h"
#include "core/model/Tag.h"
#include "core/model/TalloraDataModel.h"
#include "platform/store/ManagedObjectContext.h"

#include "support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// The predicates are compiled from text alone. The store and context exist because Tag objects
// have to be inserted somewhere before an evaluation can be given tags to look at.
class TagsPredicateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is asked for anew for every test, as SetUp runs before each one, and the
        // store file is then opened in it for reading and writing.
        const QString path = QDir(testsupport::freshFolder("tags-predicate")).filePath("ipadTallora.sqlite");
        Error e;
        auto store = PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e);
        ctx = std::make_unique<ManagedObjectContext>(store);
    }
    // The lookups are static, so they outlive a test. The rendering test installs lambdas that
    // hold its local tags by reference, and a later test would call into dead variables if they
    // were not cleared here.
    void TearDown() override { TagsPredicate::setTagLookups(nullptr, nullptr); }

    // The GID comes from the name through the same function that rendering falls back on for a
    // name without a tag. The result is dereferenced at once, so the name must be one that yields
    // a GID.
    TagPtr tag(const QString& name)
    {
        auto t = ctx->insertNewObject<Tag>();
        t->setName(name);
        t->setGID(*Tag::generateGIDForTagName(name));
        return t;
    }
    std::vector<TagPtr> tags(const QStringList& names)
    {
        std::vector<TagPtr> out;
        for (const auto& n : names)
            out.push_back(tag(n));
        return out;
    }
    // Reads a text and writes it back by names. A text that does not compile gives a marker
    // instead of a null dereference, so the failure shows up as an ordinary mismatch in the
    // comparison.
    static QString rendered(const QString& text)
    {
        auto p = TagsPredicate::predicateWithTagNameBasedPredicateString(text);
        return p ? p->tagsNamesBasedPredicateString() : QStringLiteral("<invalid>");
    }

    std::unique_ptr<ManagedObjectContext> ctx;
};

} // namespace

TEST_F(TagsPredicateTest, ParsingSplitsAtBlanksOnlyAndDecodesNames)
{
    // The text mixes spaces, a tab and line breaks as separators, and holds both kinds of
    // parentheses: glued to a word they belong to the name, standing alone they open and close a
    // group.
    auto tokens = TagsPredicate::parseNamesBasedTagsPredicateString("  Food%20%26%20Fun\tor\n\nnot (Car) ( x )  ");
    std::vector<std::pair<int, QString>> seen;
    // A token's value is optional. The marker keeps a missing value apart from an empty one in the
    // comparison.
    for (const auto& t : tokens)
        seen.emplace_back(t->tokenType(), t->tokenValue().value_or("<none>"));
    // Operators are recognised in lower case too, and their value keeps the spelling of the text:
    // "or", not "OR".
    const std::vector<std::pair<int, QString>> expected{
        {TagsPredicateTokenTagName, "Food & Fun"}, {TagsPredicateTokenOR, "or"},
        {TagsPredicateTokenNOT, "not"},           {TagsPredicateTokenTagName, "(Car)"},
        {TagsPredicateTokenGroupStart, "("},      {TagsPredicateTokenTagName, "x"},
        {TagsPredicateTokenGroupEnd, ")"}};
    EXPECT_EQ(seen, expected);

    // In a name, %41 would be decoded to "A", so this input tells the two readers apart.
    auto gids = TagsPredicate::parseGIDsBasedTagsPredicateString("tag-1 AND %41");
    ASSERT_EQ(gids.size(), 3u);
    EXPECT_EQ(gids[0]->tokenType(), TagsPredicateTokenTagGID);
    EXPECT_EQ(gids[2]->tokenValue(), QStringLiteral("%41")); // GIDs are taken as written

    // A lone percent sign is no complete escape. The reader still returns the token, so the count
    // stays 3, but without a value, and compiling then refuses the whole list.
    auto broken = TagsPredicate::parseNamesBasedTagsPredicateString("a OR %");
    ASSERT_EQ(broken.size(), 3u);
    EXPECT_FALSE(broken[2]->tokenValue().has_value());
    EXPECT_EQ(TagsPredicate::predicateWithTokensArray(broken), nullptr);

    EXPECT_EQ(tagsPredicateTokenTypeToString(5), QStringLiteral("TagsPredicateTokenOR"));
    EXPECT_EQ(tagsPredicateTokenTypeToString(42), QStringLiteral("TagsPredicateTokenUnknown"));
    // Back to the first text: token 1 is its "or" and token 4 its free-standing "(".
    EXPECT_EQ(tokens[1]->tokenPriority(), 5);
    EXPECT_TRUE(tokens[1]->isBoolOperatorToken());
    EXPECT_TRUE(tokens[4]->isGroupOperatorToken());
}

TEST_F(TagsPredicateTest, ValidityFollowsTheGrammar)
{
    // "a b" fails because two operands need an operator between them, and "( )" because a group
    // needs content. "(a OR b)" passes only because its glued parentheses make it the two names
    // "(a" and "b)".
    const std::vector<std::pair<const char*, bool>> cases{
        {"a", true},           {"NOT a", true},        {"NOT NOT a", true},     {"( a OR b ) AND NOT ( c )", true},
        {"a or b And c", true}, {"", false},           {"   ", false},         {"a b", false},
        {"a OR", false},       {"OR a", false},        {"( a", false},          {"a )", false},
        {"( )", false},        {"NOT", false},         {"a AND AND b", false},  {"(a OR b)", true},
    };
    for (const auto& [text, valid] : cases) {
        // The factory reports a text outside the grammar by a null pointer, so validity is simply
        // the pointer test.
        auto p = TagsPredicate::predicateWithTagNameBasedPredicateString(text);
        EXPECT_EQ(p != nullptr, valid) << text;
    }
    // An unbalanced pile of parentheses is rejected, not a stack overflow.
    EXPECT_EQ(TagsPredicate::predicateWithTagNameBasedPredicateString(QString("( ").repeated(100000) + "a"), nullptr);
}

TEST_F(TagsPredicateTest, AndBindsTighterThanOrAndNotAppliesToTheNextOperand)
{
    // Every combination of a, b, c against the expected truth function.
    struct Case {
        const char* text;
        std::function<bool(bool, bool, bool)> truth;
    };
    // With a alone carried, "a OR b AND c" must be true. If OR bound first it would read as "( a
    // OR b ) AND c" and be false, so that one combination already tells the bindings apart.
    const std::vector<Case> cases{
        {"a OR b AND c", [](bool a, bool b, bool c) { return a || (b && c); }},
        {"a AND b OR c", [](bool a, bool b, bool c) { return (a && b) || c; }},
        {"NOT a AND b OR c", [](bool a, bool b, bool c) { return (!a && b) || c; }},
        {"NOT ( a OR b ) AND c", [](bool a, bool b, bool c) { return !(a || b) && c; }},
        {"( a OR b ) AND c", [](bool a, bool b, bool c) { return (a || b) && c; }},
        {"a or not b and c", [](bool a, bool b, bool c) { return a || (!b && c); }},
    };
    // One tag per letter serves all cases, since only the set of tags handed to the evaluation
    // changes.
    auto a = tag("a"), b = tag("b"), c = tag("c");
    for (const auto& cs : cases) {
        auto p = TagsPredicate::predicateWithTagNameBasedPredicateString(cs.text);
        ASSERT_NE(p, nullptr) << cs.text;
        // Each bit stands for one carried tag: 1 for a, 2 for b, 4 for c. The value 5 therefore
        // carries a and c but not b, and 0 carries nothing.
        for (int bits = 0; bits < 8; ++bits) {
            std::vector<TagPtr> carried;
            if (bits & 1) carried.push_back(a);
            if (bits & 2) carried.push_back(b);
            if (bits & 4) carried.push_back(c);
            EXPECT_EQ(p->evaluateUsingTags(carried), cs.truth(bits & 1, bits & 2, bits & 4)) << cs.text << " bits " << bits;
        }
    }
}

TEST_F(TagsPredicateTest, EvaluationComparesNamesExactlyAndGIDsByValue)
{
    auto p = TagsPredicate::predicateWithTagNameBasedPredicateString("Food OR Travel");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->evaluateUsingTags(tags({"Travel"})));
    // Case counts in evaluation, unlike in removal by name, where "A" takes out the token "a".
    EXPECT_FALSE(p->evaluateUsingTags(tags({"food"})));
    EXPECT_FALSE(p->evaluateUsingTags({}));

    auto notA = TagsPredicate::predicateWithTagNameBasedPredicateString("NOT a");
    // With no tags at all a plain name is false, so its negation is true. An empty list must not
    // be short-cut to false.
    EXPECT_TRUE(notA->evaluateUsingTags({}));

    auto travel = tag("Travel");
    // The unknown GID is carried by nobody, so its negation holds and the result hangs on the
    // first operand: true for Travel, false for a transaction tagged only Food.
    auto byGID = TagsPredicate::predicateWithTagGIDBasedPredicateString(travel->GID() + " AND NOT tag-unknown");
    ASSERT_NE(byGID, nullptr);
    EXPECT_TRUE(byGID->evaluateUsingTags({travel}));
    EXPECT_FALSE(byGID->evaluateUsingTags(tags({"Food"})));

    // A failed compilation leaves a usable object that answers NO and renders empty.
    TagsPredicate broken(TagsPredicate::parseNamesBasedTagsPredicateString("a OR"));
    // The constructor is used here because the factory would return null for this text and leave
    // no object to ask.
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.predicateTokensArray().has_value());
    // Tag a is carried on purpose: the answer is false because nothing was compiled, not because
    // the tag is missing.
    EXPECT_FALSE(broken.evaluateUsingTags({tag("a")}));
    EXPECT_EQ(broken.tagsNamesBasedPredicateString(), QString());
}

TEST_F(TagsPredicateTest, VariablesNamesAndHelpers)
{
    // The repeated b shares one variable. Variables are numbered by first appearance, so b is tag0
    // and A is tag1, while the list of names comes out sorted with A first.
    auto p = TagsPredicate::predicateWithTagNameBasedPredicateString("b OR A OR b");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->predicateTagsNames(), QStringList({"A", "b"}));
    EXPECT_EQ(p->tagsNamesVars().value("tag0"), QStringLiteral("b"));
    EXPECT_EQ(p->tagsNamesVars().value("tag1"), QStringLiteral("A"));
    EXPECT_EQ(p->tagsNamesVars().size(), 2);

    // Names are escaped when a text is built. Without that, "Food & Fun" would split at its blanks
    // into three names with no operators between them, and the text would not compile.
    const QString text = TagsPredicate::ORPredicateStringFromTagsNames({"Food & Fun", "Car"});
    EXPECT_EQ(text, QStringLiteral("Food%20%26%20Fun OR Car"));
    EXPECT_EQ(TagsPredicate::predicateWithTagNameBasedPredicateString(text)->predicateTagsNames(),
              QStringList({"Car", "Food & Fun"}));
    // A single name gets no operator, and texts built from names have no leading blank, unlike
    // rendered predicates.
    EXPECT_EQ(TagsPredicate::ANDPredicateStringFromTagsNames({"x"}), QStringLiteral("x"));
    EXPECT_EQ(TagsPredicate::ANDPredicateStringFromTagsNames({"x", "y z"}), QStringLiteral("x AND y%20z"));
    EXPECT_EQ(TagsPredicate::ORPredicateStringFromTagsNames({}), QString());

    // "(Food OR Car)" reads as the two names "(Food" and "Car)", not as a group.
    auto glued = TagsPredicate::predicateWithTagNameBasedPredicateString("(Food OR Car)");
    ASSERT_NE(glued, nullptr);
    EXPECT_EQ(glued->predicateTagsNames(), QStringList({"(Food", "Car)"}));

    // A tag named like an operator cannot be told from the operator.
    EXPECT_EQ(TagsPredicate::ORPredicateStringFromTagsNames({"and"}), QStringLiteral("and"));
    // Read back, the text is an operator without operands, so the round trip fails for such a
    // name.
    EXPECT_EQ(TagsPredicate::predicateWithTagNameBasedPredicateString("and"), nullptr);
}

TEST_F(TagsPredicateTest, RenderingWritesOneBlankBeforeEveryToken)
{
    // The original spacing is lost: double blanks and the tab become one blank before each token,
    // which also puts one at the very start. The operator keeps its lower case.
    EXPECT_EQ(rendered("(  Food%20%26%20Fun or\tNOT Car ) "), QStringLiteral(" ( Food%20%26%20Fun or NOT Car )"));
    EXPECT_EQ(rendered("( a ) AND b"), QStringLiteral(" ( a ) AND b"));

    auto fun = tag("Fun & Games");
    auto car = tag("Car");
    // The first lookup finds a tag by GID, the second by name, and either may return null. This
    // name lookup ignores case, so "CAR" leads to the tag Car.
    TagsPredicate::setTagLookups(
        [&](const QString& gid) { return gid == fun->GID() ? fun : (gid == car->GID() ? car : nullptr); },
        [&](const QString& name) {
            return name.compare("car", Qt::CaseInsensitive) == 0 ? car : nullptr;
        });
    // Car is found and lends its own GID. Gone has no tag, so its GID is generated from the name.
    auto byName = TagsPredicate::predicateWithTagNameBasedPredicateString("CAR OR Gone");
    EXPECT_EQ(byName->tagsGIDsBasedPredicateString(),
              QStringLiteral(" %1 OR %2").arg(car->GID(), *Tag::generateGIDForTagName("Gone")));
    // An unknown GID stands in for the missing name, with its hyphen escaped as %2D like any name.
    // In the GID rendering it stays as written.
    auto byGID = TagsPredicate::predicateWithTagGIDBasedPredicateString(fun->GID() + " AND NOT tag-gone");
    EXPECT_EQ(byGID->tagsNamesBasedPredicateString(), QStringLiteral(" Fun%20%26%20Games AND NOT tag%2Dgone"));
    EXPECT_EQ(byGID->tagsGIDsBasedPredicateString(), QStringLiteral(" %1 AND NOT tag-gone").arg(fun->GID()));
}

TEST_F(TagsPredicateTest, RemovingATagTakesTheOperatorsThatGoWithIt)
{
    struct Case {
        const char* text;
        const char* name;
        const char* after;
        // Number of tokens handed back by the removal, operators included.
        size_t removed;
    };
    // In "a AND NOT b" the name takes NOT and AND with it, three tokens. Between two operators
    // without NOT, the OR goes and the AND stays; where a NOT goes too, the AND is the one
    // removed. In "b OR a AND b" both b tokens go with one operator each, four in all.
    const std::vector<Case> cases{
        {"a AND NOT b", "b", " a", 3},
        {"NOT a OR b", "A", " b", 3},
        {"a OR b AND c", "b", " a AND c", 2},
        {"a AND b OR c", "b", " a AND c", 2},
        {"a OR NOT b AND c", "b", " a OR c", 3},
        {"a AND NOT b OR c", "b", " a OR c", 3},
        {"( a )", "a", "", 1},
        {"a", "a", "", 1},
        {"b OR a AND b", "b", " a", 4},
        {"( x OR b ) AND c", "b", " ( x ) AND c", 2},
        {"a OR c", "zz", " a OR c", 0},
    };
    for (const auto& cs : cases) {
        auto p = TagsPredicate::predicateWithTagNameBasedPredicateString(cs.text);
        ASSERT_NE(p, nullptr) << cs.text;
        // The removal changes the predicate itself and returns what it took out, so the rendering
        // below shows the repaired expression. Names match without regard to case here.
        EXPECT_EQ(p->removeTokenWithTagName(cs.name).size(), cs.removed) << cs.text;
        EXPECT_EQ(p->tagsNamesBasedPredicateString(), QString::fromLatin1(cs.after)) << cs.text;
    }

    // Once its only name is gone, a group leaves nothing to evaluate, so the predicate ends up
    // without tokens and invalid instead of keeping empty parentheses.
    auto group = TagsPredicate::predicateWithTagNameBasedPredicateString("( a )");
    group->removeTokenWithTagName("a");
    EXPECT_FALSE(group->predicateTokensArray().has_value());
    EXPECT_FALSE(group->isValid());

    // GID tokens never match a name.
    auto gids = TagsPredicate::predicateWithTagGIDBasedPredicateString("a OR b");
    // The token's value is exactly "a", so only its type keeps it from matching.
    EXPECT_TRUE(gids->removeTokenWithTagName("a").empty());
    EXPECT_EQ(gids->tagsGIDsBasedPredicateString(), QStringLiteral(" a OR b"));

    // After a rename in place the owner renders the new text and compiles it again.
    auto renamed = TagsPredicate::predicateWithTagNameBasedPredicateString("Old OR x");
    // The tokens are reached through pointers, so a new value set here shows in the predicate's
    // own rendering, escaped again as New%20one.
    for (const auto& t : *renamed->predicateTokensArray())
        if (t->tokenValue() == QStringLiteral("Old"))
            t->setTokenValue(QStringLiteral("New one"));
    EXPECT_EQ(renamed->tagsNamesBasedPredicateString(), QStringLiteral(" New%20one OR x"));
}

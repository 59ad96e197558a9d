/*
 * Turns a text such as "a AND NOT b" into a boolean expression over tags and tests sets of tags
 * against it. Text is split into tokens, the tokens are reduced to parts with generated variable
 * names, and a recursive parser builds a tree from the parts; evaluation binds each variable to
 * whether its tag is present. The tokens are kept beside the tree so that the expression can be
 * written out again by tag name or by GID, or shortened by removing a tag. Tokens that do not form
 * a whole expression leave the predicate empty, and an empty predicate matches nothing.
 */
#include "core/manager/TagsPredicate.h"

#include "core/foundation/FacadeServices.h"
#include "core/foundation/URLHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Tag.h"
#include "core/model/User.h"

#include <QSet>
#include <algorithm>

// ---- Tokens -------------------------------------------------------------

QString tagsPredicateTokenTypeToString(int type)
{
    switch (type) {
    case TagsPredicateTokenNone: return QStringLiteral("TagsPredicateTokenNone");
    case TagsPredicateTokenGroupStart: return QStringLiteral("TagsPredicateTokenGroupStart");
    case TagsPredicateTokenGroupEnd: return QStringLiteral("TagsPredicateTokenGroupEnd");
    case TagsPredicateTokenNOT: return QStringLiteral("TagsPredicateTokenNOT");
    case TagsPredicateTokenAND: return QStringLiteral("TagsPredicateTokenAND");
    case TagsPredicateTokenOR: return QStringLiteral("TagsPredicateTokenOR");
    case TagsPredicateTokenTagGID: return QStringLiteral("TagsPredicateTokenTagGID");
    case TagsPredicateTokenTagName: return QStringLiteral("TagsPredicateTokenTagName");
    default: return QStringLiteral("TagsPredicateTokenUnknown");
    }
}

TagsPredicateToken::TagsPredicateToken(int type, std::optional<QString> value)
    : m_type(type), m_value(std::move(value))
{
}

std::optional<QString> TagsPredicateToken::tokenValue() const
{
    // The value can be replaced after construction, so it is read and written under the lock and
    // handed out as a copy.
    std::lock_guard<std::mutex> guard(m_valueLock);
    return m_value;
}

void TagsPredicateToken::setTokenValue(std::optional<QString> value)
{
    std::lock_guard<std::mutex> guard(m_valueLock);
    m_value = std::move(value);
}

bool TagsPredicateToken::isBoolOperatorToken() const
{
    return m_type == TagsPredicateTokenNOT || m_type == TagsPredicateTokenAND || m_type == TagsPredicateTokenOR;
}

bool TagsPredicateToken::isGroupOperatorToken() const
{
    return m_type == TagsPredicateTokenGroupStart || m_type == TagsPredicateTokenGroupEnd;
}

QString TagsPredicateToken::description() const
{
    return QStringLiteral("%1 %2 %3").arg(Object::description(), tagsPredicateTokenTypeToString(m_type),
                                          tokenValue().value_or(QStringLiteral("(null)")));
}

// ---- Compiled form ------------------------------------------------------

struct TagsPredicate::Node {
    // Which fields count depends on the kind: Variable uses the name alone, Not uses left alone,
    // And and Or need both children. evaluate dereferences children without a check, so a node
    // must be built complete.
    enum Kind { Variable, Not, And, Or } kind;
    QString variable;
    std::shared_ptr<const Node> left, right;

    bool evaluate(const QHash<QString, bool>& bindings) const
    {
        switch (kind) {
        // A variable without a binding counts as false, so under a NOT it makes the operand true.
        case Variable: return bindings.value(variable, false);
        case Not: return !left->evaluate(bindings);
        case And: return left->evaluate(bindings) && right->evaluate(bindings);
        case Or: return left->evaluate(bindings) || right->evaluate(bindings);
        }
        return false;
    }
};

namespace {

using NodePtr = std::shared_ptr<const TagsPredicate::Node>;

// Tags given by GID and by name both become TagsPredicateTokenTagName here; from this point the
// generated variable alone tells them apart, and the parser needs one case for both.
struct Part {
    int type; // operator code, or TagsPredicateTokenTagName for a variable
    QString variable;
};

// Recursive descent over the compiled parts:
//   or      := and ( OR and )*
//   and     := operand ( AND operand )*
//   operand := NOT operand | "(" or ")" | tag
class Parser {
public:
    // Keeps a reference, so the parts must live until parsing is done. The tree copies the
    // variable names and does not depend on them afterwards.
    explicit Parser(const std::vector<Part>& parts) : m_parts(parts) {}

    NodePtr parseAll()
    {
        NodePtr root = parseOr();
        // Parts left over make the whole text invalid: in "a b" the parser stops after a, at
        // position 1 of 2, and answers null.
        if (!root || m_pos != m_parts.size())
            return nullptr;
        return root;
    }

private:
    bool peek(int type) const { return m_pos < m_parts.size() && m_parts[m_pos].type == type; }

    static NodePtr binary(TagsPredicate::Node::Kind kind, NodePtr l, NodePtr r)
    {
        return std::make_shared<TagsPredicate::Node>(TagsPredicate::Node{kind, QString(), std::move(l), std::move(r)});
    }

    // AND is parsed one level below OR and so binds tighter: "a OR b AND c" becomes Or(a, And(b,
    // c)). Operators of one level group from the left.
    NodePtr parseOr()
    {
        NodePtr left = parseAnd();
        while (left && peek(TagsPredicateTokenOR)) {
            ++m_pos;
            NodePtr right = parseAnd();
            // An operator without a right operand, as in "a OR", fails the whole parse instead of
            // being dropped.
            if (!right)
                return nullptr;
            left = binary(TagsPredicate::Node::Or, left, right);
        }
        return left;
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseOperand();
        while (left && peek(TagsPredicateTokenAND)) {
            ++m_pos;
            NodePtr right = parseOperand();
            if (!right)
                return nullptr;
            left = binary(TagsPredicate::Node::And, left, right);
        }
        return left;
    }

    NodePtr parseOperand()
    {
        // The depth counts operands nested through NOT and parentheses; long chains of AND or OR
        // run in loops and do not add to it. 511 NOTs before a tag reach depth 512 and pass, one
        // more is refused. The early return leaves the counter raised, which does no harm because
        // a null operand ends the whole parse.
        if (m_pos >= m_parts.size() || ++m_depth > kMaxDepth)
            return nullptr;
        NodePtr result;
        const Part& part = m_parts[m_pos];
        if (part.type == TagsPredicateTokenNOT) {
            ++m_pos;
            // NOT takes just the next operand, so "NOT a AND b" means And(Not(a), b). A
            // parenthesis after it brings in a whole group.
            if (NodePtr inner = parseOperand())
                result = binary(TagsPredicate::Node::Not, inner, nullptr);
        } else if (part.type == TagsPredicateTokenGroupStart) {
            ++m_pos;
            NodePtr inner = parseOr();
            // A group needs content and its closing part. "( )" fails in parseOr, "( a" fails
            // here, and either way the null result travels up to parseAll.
            if (inner && peek(TagsPredicateTokenGroupEnd)) {
                ++m_pos;
                result = inner;
            }
        } else if (part.type == TagsPredicateTokenTagName) {
            ++m_pos;
            result = std::make_shared<TagsPredicate::Node>(
                TagsPredicate::Node{TagsPredicate::Node::Variable, part.variable, nullptr, nullptr});
        }
        --m_depth;
        return result;
    }

    // Deep nesting from a hostile text must not exhaust the stack.
    static constexpr int kMaxDepth = 512;
    const std::vector<Part>& m_parts;
    size_t m_pos = 0;
    int m_depth = 0;
};

// Words end at a space, tab or newline only, so parentheses must stand apart: "work and (home"
// gives the tag "work", AND, and a tag named "(home". Operators are recognised in any case.
TagsPredicateTokens parseWords(const QString& text, bool namesBased)
{
    TagsPredicateTokens tokens;
    QString word;
    auto flush = [&] {
        if (word.isEmpty())
            return;
        const QString upper = word.toUpper();
        int type = namesBased ? TagsPredicateTokenTagName : TagsPredicateTokenTagGID;
        if (upper == QLatin1String("("))
            type = TagsPredicateTokenGroupStart;
        else if (upper == QLatin1String(")"))
            type = TagsPredicateTokenGroupEnd;
        else if (upper == QLatin1String("NOT"))
            type = TagsPredicateTokenNOT;
        else if (upper == QLatin1String("AND"))
            type = TagsPredicateTokenAND;
        else if (upper == QLatin1String("OR"))
            type = TagsPredicateTokenOR;
        // Unescaping comes after the operator check, which sees the word as written; an escaped
        // name is thus not mistaken for an operator. Operator tokens keep the user's spelling, so
        // "and" is written out again as "and".
        std::optional<QString> value = namesBased ? URLHelper::unEscapeChars(word) : std::optional<QString>(word);
        tokens.push_back(TagsPredicateToken::make(type, value));
        word.clear();
    };
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n'))
            flush();
        else
            word.append(c);
    }
    flush();
    return tokens;
}

std::shared_ptr<Tag> tagOfCurrentUser(const std::function<bool(const std::shared_ptr<Tag>&)>& match)
{
    // No facade or no user gives null, the same answer as no match. Among several matching tags
    // the first in the user's list wins.
    FacadeServices* facade = FacadeServices::shared();
    std::shared_ptr<User> user = facade ? facade->getUser() : nullptr;
    if (!user)
        return nullptr;
    for (const auto& tag : user->tags())
        if (match(tag))
            return tag;
    return nullptr;
}

TagsPredicate::TagByGID& gidLookup()
{
    // One lookup serves all predicates of the program. It starts out empty, which means that the
    // usual search applies.
    static TagsPredicate::TagByGID lookup;
    return lookup;
}

TagsPredicate::TagByName& nameLookup()
{
    static TagsPredicate::TagByName lookup;
    return lookup;
}

std::shared_ptr<Tag> tagWithGID(const QString& gid)
{
    // A lookup that has been set replaces the search entirely, and its null answer is final.
    // Otherwise an existing shared manager is asked, and only without one are the user's tags
    // scanned. The cast turns an object of another kind with this GID into null.
    if (gidLookup())
        return gidLookup()(gid);
    if (TalloraManager* facade = TalloraManager::existingSharedManager())
        return std::dynamic_pointer_cast<Tag>(facade->getObjectWithGID(gid));
    return tagOfCurrentUser([&](const std::shared_ptr<Tag>& t) { return t->GID() == gid; });
}

std::shared_ptr<Tag> tagWithName(const QString& name)
{
    // Unlike the search by GID, this one goes straight to the user's tags when no lookup is set,
    // and it ignores case.
    if (nameLookup())
        return nameLookup()(name);
    return tagOfCurrentUser(
        [&](const std::shared_ptr<Tag>& t) { return t->name().compare(name, Qt::CaseInsensitive) == 0; });
}

QString joinEscaped(const QStringList& names, const QString& separator)
{
    QStringList escaped;
    escaped.reserve(names.size());
    // Names are escaped one by one before joining, so the separators remain plain operators for
    // the parser. No names give an empty text, which yields no tokens and therefore no predicate.
    for (const QString& name : names)
        escaped.append(URLHelper::escapeNonLatinChars(name));
    return escaped.join(separator);
}

} // namespace

// ---- TagsPredicate ------------------------------------------------------

void TagsPredicate::setTagLookups(TagByGID byGID, TagByName byName)
{
    // Replaces both lookups for all predicates at once; passing empty functions brings the usual
    // search back.
    gidLookup() = std::move(byGID);
    nameLookup() = std::move(byName);
}

// Callers must be ready for null, which is how an expression that isValid() refuses is reported.
TagsPredicatePtr TagsPredicate::predicateWithTokensArray(const TagsPredicateTokens& tokens)
{
    auto predicate = std::make_shared<TagsPredicate>(tokens);
    return predicate->isValid() ? predicate : nullptr;
}

TagsPredicatePtr TagsPredicate::predicateWithTagNameBasedPredicateString(const QString& text)
{
    return predicateWithTokensArray(parseNamesBasedTagsPredicateString(text));
}

TagsPredicatePtr TagsPredicate::predicateWithTagGIDBasedPredicateString(const QString& text)
{
    return predicateWithTokensArray(parseGIDsBasedTagsPredicateString(text));
}

TagsPredicateTokens TagsPredicate::parseNamesBasedTagsPredicateString(const QString& text)
{
    return parseWords(text, true);
}

TagsPredicateTokens TagsPredicate::parseGIDsBasedTagsPredicateString(const QString& text)
{
    return parseWords(text, false);
}

QString TagsPredicate::ORPredicateStringFromTagsNames(const QStringList& names)
{
    return joinEscaped(names, QStringLiteral(" OR "));
}

QString TagsPredicate::ANDPredicateStringFromTagsNames(const QStringList& names)
{
    return joinEscaped(names, QStringLiteral(" AND "));
}

// Tokens, tree and variable tables describe the same expression and are dropped together, so an
// invalid predicate writes no text and evaluates to false.
void TagsPredicate::clear()
{
    m_tokens.reset();
    m_root.reset();
    m_namesVars.clear();
    m_gidsVars.clear();
}

void TagsPredicate::setPredicateTokensArray(const TagsPredicateTokens& tokens)
{
    // Empties m_tokens before the argument is read, so the argument must not refer to this
    // predicate's own tokens; removeTokenWithTagName passes a separate copy.
    clear();
    m_tokens = tokens;
    QHash<QString, QString> nameToVar, gidToVar;
    long counter = 0;
    bool missingValue = false;
    std::vector<Part> parts;
    for (const auto& token : tokens) {
        if (!token)
            continue;
        const int type = token->tokenType();
        // The range test relies on the group and operator codes forming one unbroken run from
        // GroupStart to OR. Tokens that are neither in this run nor tags add nothing to the
        // expression.
        if (type >= TagsPredicateTokenGroupStart && type <= TagsPredicateTokenOR) {
            parts.push_back({type, QString()});
        } else if (token->isTagToken()) {
            const std::optional<QString> value = token->tokenValue();
            // A tag without a value spoils the whole expression; dropping just that operand could
            // change what the rest means.
            if (!value) {
                missingValue = true;
                continue;
            }
            // A repeated tag reuses its variable, so "a AND b OR a" becomes tag0 AND tag1 OR tag0.
            // GIDs and names have separate tables, because the same text may occur as both, but
            // share one counter so that their variables cannot collide when they are bound
            // together.
            QHash<QString, QString>& seen = type == TagsPredicateTokenTagGID ? gidToVar : nameToVar;
            QString variable = seen.value(*value);
            if (variable.isEmpty()) {
                variable = QStringLiteral("tag%1").arg(counter++);
                seen.insert(*value, variable);
                (type == TagsPredicateTokenTagGID ? m_gidsVars : m_namesVars).insert(variable, *value);
            }
            parts.push_back({TagsPredicateTokenTagName, variable});
        }
    }
    if (parts.empty() || missingValue) {
        clear();
        return;
    }
    m_root = Parser(parts).parseAll();
    if (!m_root)
        clear();
}

bool TagsPredicate::evaluateUsingTags(const std::vector<std::shared_ptr<Tag>>& tags) const
{
    // Without a tree the answer is false for any tags, so an invalid expression selects nothing
    // even if it began with NOT.
    if (!m_root)
        return false;
    // The sets make each variable one lookup. Comparison is exact, including the case of names.
    // For "a AND NOT b" and a single tag named a, tag0 is true and tag1 false, and the result is
    // true. An empty list of tags is valid input and satisfies "NOT a".
    QSet<QString> gids, names;
    for (const auto& tag : tags) {
        if (!tag)
            continue;
        gids.insert(tag->GID());
        names.insert(tag->name());
    }
    QHash<QString, bool> bindings;
    for (auto it = m_gidsVars.cbegin(); it != m_gidsVars.cend(); ++it)
        bindings.insert(it.key(), gids.contains(it.value()));
    for (auto it = m_namesVars.cbegin(); it != m_namesVars.cend(); ++it)
        bindings.insert(it.key(), names.contains(it.value()));
    return m_root->evaluate(bindings);
}

QStringList TagsPredicate::predicateTagsNames() const
{
    // The hash has no fixed order, hence the sort. Each distinct name occurs once however often
    // the expression uses it, and tags given by GID are not included.
    QStringList names = m_namesVars.values();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QStringList TagsPredicate::predicateTagsGIDs() const
{
    // The order is that of the hash and may differ between calls on equal predicates, so callers
    // should not depend on it.
    return m_gidsVars.values();
}

QString TagsPredicate::tagsNamesBasedPredicateString() const
{
    if (!m_tokens)
        return {};
    QString text;
    for (const auto& token : *m_tokens) {
        const QString value = token->tokenValue().value_or(QString());
        QString word;
        if (token->tokenType() == TagsPredicateTokenTagName) {
            word = URLHelper::escapeNonLatinChars(value);
        } else if (token->tokenType() == TagsPredicateTokenTagGID) {
            // A tag that is gone is written by its GID, which no tag is named:
            // the expression keeps its shape and the operand stays false.
            std::shared_ptr<Tag> tag = tagWithGID(value);
            word = URLHelper::escapeNonLatinChars(tag ? tag->name() : value);
        } else {
            word = value;
        }
        // Every word gets a space before it, so the text starts with one; parseWords skips it
        // because empty words produce no token.
        text += QStringLiteral(" ") + word;
    }
    return text;
}

QString TagsPredicate::tagsGIDsBasedPredicateString() const
{
    if (!m_tokens)
        return {};
    QString text;
    for (const auto& token : *m_tokens) {
        const QString value = token->tokenValue().value_or(QString());
        // Operators, parentheses and tags already given by GID are written as stored; just the
        // names need translating.
        QString word = value;
        if (token->tokenType() == TagsPredicateTokenTagName) {
            // A tag's GID is made from its name, so a tag not stored (yet) is
            // written by the GID it would have.
            std::shared_ptr<Tag> tag = tagWithName(value);
            word = tag ? tag->GID() : Tag::generateGIDForTagName(value).value_or(QString());
        }
        text += QStringLiteral(" ") + word;
    }
    return text;
}

// Takes out every name token equal to name, ignoring case, along with the NOT before it and one
// neighbouring operator, so that the rest still joins up. From "NOT a AND b", removing a takes
// NOT, a and AND and leaves b. Tokens that hold a GID are not matched. The answer lists the tokens
// removed.
TagsPredicateTokens TagsPredicate::removeTokenWithTagName(const QString& name)
{
    TagsPredicateTokens removed;
    if (!m_tokens)
        return removed;
    TagsPredicateTokens work = *m_tokens;
    auto isOperator = [](const TagsPredicateTokenPtr& t) { return t && t->isBoolOperatorToken(); };
    // Starts the search afresh after each removal, since erasing shifts the positions and a name
    // may occur several times.
    for (;;) {
        auto found = std::find_if(work.begin(), work.end(), [&](const TagsPredicateTokenPtr& t) {
            if (!t || t->tokenType() != TagsPredicateTokenTagName)
                return false;
            const std::optional<QString> value = t->tokenValue();
            return value && value->compare(name, Qt::CaseInsensitive) == 0;
        });
        if (found == work.end())
            break;
        const long i = found - work.begin();
        std::vector<long> marked{i};
        bool notWent = false;
        long p = i - 1;
        if (p >= 0 && work[p]->tokenType() == TagsPredicateTokenNOT) {
            marked.push_back(p);
            notWent = true;
            --p;
        }
        const long n = i + 1 < long(work.size()) ? i + 1 : -1;
        const TagsPredicateTokenPtr P = p >= 0 ? work[p] : nullptr;
        const TagsPredicateTokenPtr N = n >= 0 ? work[n] : nullptr;
        // With an operator on one side only, that one goes. A missing neighbour or a parenthesis
        // counts as no operator, and with none on either side no operator is taken.
        if (isOperator(P) && !isOperator(N)) {
            marked.push_back(p);
        } else if (!isOperator(P) && isOperator(N)) {
            marked.push_back(n);
        } else if (isOperator(P) && isOperator(N)) {
            // Between two operators the priorities decide, and a tie takes the one before the tag.
            // If a NOT was removed with the tag the comparison turns round, but a tie is settled
            // the same way.
            const bool takePrevious = notWent ? P->tokenPriority() <= N->tokenPriority()
                                              : P->tokenPriority() >= N->tokenPriority();
            marked.push_back(takePrevious ? p : n);
        }
        // Ascending order reports the removed tokens as they stood in the expression; erasing from
        // the back keeps the smaller positions valid.
        std::sort(marked.begin(), marked.end());
        for (long index : marked)
            removed.push_back(work[index]);
        for (auto it = marked.rbegin(); it != marked.rend(); ++it)
            work.erase(work.begin() + *it);
    }
    // Rebuilds the tree and variables from what remains. If that is empty, as after removing the
    // sole tag, the predicate ends up cleared. A name that was not found leaves the predicate
    // untouched.
    if (!removed.empty())
        setPredicateTokensArray(work);
    return removed;
}

QString TagsPredicate::description() const
{
    // No space is needed in the pattern because the expression text brings its own leading one.
    return QStringLiteral("<TagsPredicate%1>").arg(tagsNamesBasedPredicateString());
}

#pragma once
// Tag expressions: which transactions a budget watches or a report filter
// keeps, by the tags they carry. Tag operands are joined by AND and OR,
// negated by NOT and grouped by parentheses.
//
// Binding: NOT applies to the operand right after it, AND binds tighter than
// OR, and operators of the same kind group from the left. So
//     a OR b AND c        reads as   a OR (b AND c)
//     NOT a AND b OR c    reads as   ((NOT a) AND b) OR c
// Operator words are accepted in any letter case.
//
// The stored text form names each tag by its escaped name (every character
// but A-Z, a-z and 0-9 as percent escapes of its UTF-8 bytes), so escaped
// names hold no blanks or parentheses. Words are separated by blanks, tabs
// and line feeds only: "(Food" is a name, not a parenthesis and a name.
#include "platform/foundation/Object.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Tag;

enum TagsPredicateTokenType : int {
    TagsPredicateTokenNone = 0,
    TagsPredicateTokenGroupStart = 1,
    TagsPredicateTokenGroupEnd = 2,
    TagsPredicateTokenNOT = 3,
    TagsPredicateTokenAND = 4,
    TagsPredicateTokenOR = 5,
    TagsPredicateTokenTagGID = 6,
    TagsPredicateTokenTagName = 7,
};

QString tagsPredicateTokenTypeToString(int type);

class TagsPredicateToken : public Object {
public:
    TagsPredicateToken(int type, std::optional<QString> value);
    static std::shared_ptr<TagsPredicateToken> make(int type, std::optional<QString> value)
    {
        return std::make_shared<TagsPredicateToken>(type, std::move(value));
    }

    int tokenType() const { return m_type; }
    void setTokenType(int type) { m_type = type; }
    // The operator as written, the tag's name or the tag's GID; nothing for a
    // name whose escapes did not decode.
    std::optional<QString> tokenValue() const;
    void setTokenValue(std::optional<QString> value);

    long long tokenPriority() const { return m_type; }
    bool isBoolOperatorToken() const;
    bool isGroupOperatorToken() const;
    bool isTagToken() const { return m_type == TagsPredicateTokenTagGID || m_type == TagsPredicateTokenTagName; }

    QString description() const override;

private:
    int m_type;
    mutable std::mutex m_valueLock;
    std::optional<QString> m_value;
};

using TagsPredicateTokenPtr = std::shared_ptr<TagsPredicateToken>;
using TagsPredicateTokens = std::vector<TagsPredicateTokenPtr>;

class TagsPredicate : public Object {
public:
    // Tag lookups used by the two renderings. By default they search the
    // current user's tags (the name case-insensitively).
    using TagByGID = std::function<std::shared_ptr<Tag>(const QString& gid)>;
    using TagByName = std::function<std::shared_ptr<Tag>(const QString& name)>;
    static void setTagLookups(TagByGID byGID, TagByName byName);

    // Factories: nothing for an empty or invalid expression.
    static std::shared_ptr<TagsPredicate> predicateWithTagNameBasedPredicateString(const QString& text);
    static std::shared_ptr<TagsPredicate> predicateWithTagGIDBasedPredicateString(const QString& text);
    static std::shared_ptr<TagsPredicate> predicateWithTokensArray(const TagsPredicateTokens& tokens);

    static TagsPredicateTokens parseNamesBasedTagsPredicateString(const QString& text);
    static TagsPredicateTokens parseGIDsBasedTagsPredicateString(const QString& text);

    // Escaped names joined by " OR " / " AND "; empty text for no names.
    static QString ORPredicateStringFromTagsNames(const QStringList& names);
    static QString ANDPredicateStringFromTagsNames(const QStringList& names);

    TagsPredicate() = default;
    explicit TagsPredicate(const TagsPredicateTokens& tokens) { setPredicateTokensArray(tokens); }

    // Replaces the tokens and compiles them again. An empty or invalid list
    // leaves the tokens, the compiled form and both variable maps absent.
    void setPredicateTokensArray(const TagsPredicateTokens& tokens);
    const std::optional<TagsPredicateTokens>& predicateTokensArray() const { return m_tokens; }
    bool isValid() const { return m_root != nullptr; }

    // True when tags carrying exactly these GIDs and names satisfy the
    // expression; names compare exactly. False without a compiled form.
    bool evaluateUsingTags(const std::vector<std::shared_ptr<Tag>>& tags) const;

    QStringList predicateTagsNames() const;
    QStringList predicateTagsGIDs() const;
    const QHash<QString, QString>& tagsNamesVars() const { return m_namesVars; }
    const QHash<QString, QString>& tagsGIDsVars() const { return m_gidsVars; }

    // " token token ...": one blank before every token; empty without tokens.
    QString tagsNamesBasedPredicateString() const;
    QString tagsGIDsBasedPredicateString() const;

    // Takes every name token equal to the name (ignoring case) out, with the
    // operators that go with it, and compiles again; answers the tokens taken.
    TagsPredicateTokens removeTokenWithTagName(const QString& name);

    QString description() const override;

    struct Node;

private:
    void clear();

    std::optional<TagsPredicateTokens> m_tokens;
    std::shared_ptr<const Node> m_root;
    QHash<QString, QString> m_namesVars; // variable -> tag name
    QHash<QString, QString> m_gidsVars;  // variable -> tag GID
};

using TagsPredicatePtr = std::shared_ptr<TagsPredicate>;

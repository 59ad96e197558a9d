/*
 * Saves what was typed into a bank login form as one map in the user defaults and fills it into a
 * later form. Saving walks the field tree and gathers input by valueIdentifier; restoring reads
 * the map back under the same form id, and applying walks the new tree and looks up each
 * identifier. Both walks test isRememberable, so a field that no longer qualifies is not filled.
 */
#include "core/online/yodlee/OnlineBankLoginFormsManager.h"

#include "platform/foundation/UserDefaults.h"

std::shared_ptr<OnlineBankLoginFormsManager> OnlineBankLoginFormsManager::sharedManager()
{
    static const auto shared = std::make_shared<OnlineBankLoginFormsManager>();
    return shared;
}

QString OnlineBankLoginFormsManager::defaultsKeyForFormId(const QString& formId)
{
    return QStringLiteral("OnlineBankLoginForm.") + formId;
}

std::optional<QVariantMap> OnlineBankLoginFormsManager::rememberLoginFormFields(const OnlineBankLoginFieldPtr& root, const QString& formId)
{
    if (formId.isEmpty())
        return std::nullopt;
    QVariantMap values;
    OnlineBankLoginField::enumerateAllFieldsUsingBlock(root, [&values](const OnlineBankLoginFieldPtr& f) {
        if (!f->isRememberable())
            return;
        const QVariant input = f->userInputValue();
        if (!input.isValid() || input.isNull())
            return;
        // The map is keyed by valueIdentifier, so of two fields that share one only the value
        // visited last is kept.
        values.insert(f->valueIdentifier, input);
    });
    if (values.isEmpty())
        return std::nullopt;
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setObject(values, defaultsKeyForFormId(formId));
    defaults->synchronize();
    return values;
}

std::optional<QVariantMap> OnlineBankLoginFormsManager::restoreLoginFormFieldsWithFormId(const QString& formId) const
{
    if (formId.isEmpty())
        return std::nullopt;
    const QString key = defaultsKeyForFormId(formId);
    auto defaults = UserDefaults::standardUserDefaults();
    // A form that was never saved gives nullopt, not an empty map, so a caller can tell the two
    // apart.
    if (!defaults->hasKey(key))
        return std::nullopt;
    return defaults->dictionaryForKey(key);
}

void OnlineBankLoginFormsManager::applyFormFieldFromFormWithId(const QString& formId, const OnlineBankLoginFieldPtr& root) const
{
    const auto values = restoreLoginFormFieldsWithFormId(formId);
    if (!values || values->isEmpty())
        return;
    OnlineBankLoginField::enumerateAllFieldsUsingBlock(root, [&values](const OnlineBankLoginFieldPtr& f) {
        // A value is written back only where it could have been taken.
        if (!f->isRememberable())
            return;
        const auto it = values->constFind(f->valueIdentifier);
        if (it != values->cend())
            f->setUserInputValue(*it);
    });
}

#pragma once
// The values a user typed into a bank's login form, kept in the standard
// user defaults under a form id (the bank login's item id) and written back
// into a freshly built form with the same id. Only plain login fields are
// kept (OnlineBankLoginField::isRememberable): never a password, a masked
// value, a token or a multi-factor answer.
//
// Main thread only, like the field trees it reads.
#include "core/online/yodlee/OnlineBankLoginField.h"

#include <QVariantMap>
#include <memory>
#include <optional>

class OnlineBankLoginFormsManager {
public:
    static std::shared_ptr<OnlineBankLoginFormsManager> sharedManager();

    // The user-defaults key of a form id: prefixed, so that an item id never
    // collides with another setting.
    static QString defaultsKeyForFormId(const QString& formId);

    // Stores the rememberable values of the tree and returns them; nothing
    // (and an earlier entry stays) when the id is empty or no value was typed.
    std::optional<QVariantMap> rememberLoginFormFields(const OnlineBankLoginFieldPtr& root, const QString& formId);
    std::optional<QVariantMap> restoreLoginFormFieldsWithFormId(const QString& formId) const;
    // Puts each remembered value into the field of the same identifier.
    void applyFormFieldFromFormWithId(const QString& formId, const OnlineBankLoginFieldPtr& root) const;
};

#pragma once
// An input control for a login field as the tests hold one: a value, or a
// control that throws when read or written.
#include "core/online/yodlee/OnlineBankLoginField.h"

#include <stdexcept>

class TestFieldInput : public OnlineBankLoginFieldInput {
public:
    explicit TestFieldInput(QVariant v = {}, bool throws = false) : value(std::move(v)), throws(throws) {}
    QVariant inputValue() const override
    {
        if (throws)
            throw std::runtime_error("control gone");
        return value;
    }
    void setInputValue(const QVariant& v) override
    {
        if (throws)
            throw std::runtime_error("control gone");
        value = v;
    }
    QVariant value;
    bool throws = false;
};

// Gives every field of the tree that carries a value (and every part of a
// composed field) an input; typed: valueIdentifier → value.
inline void attachInputs(const OnlineBankLoginFieldPtr& root, const QVariantMap& typed = {})
{
    OnlineBankLoginField::enumerateAllFieldsUsingBlock(root, [&typed](const OnlineBankLoginFieldPtr& f) {
        if (f->isContainerField || f->isComposedField)
            return;
        f->valueInputView = std::make_shared<TestFieldInput>(typed.value(f->valueIdentifier));
    });
}

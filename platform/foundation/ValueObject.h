#pragma once
// A plain value (a number, a text, a flag) wrapped so that it can travel as
// the object of an event, such as the progress value of a sync step or the
// currency code of "Local currency changed".
#include "platform/foundation/Object.h"

#include <QVariant>

class ValueObject : public Object {
public:
    explicit ValueObject(QVariant value) : m_value(std::move(value)) {}
    const QVariant& value() const { return m_value; }
    QString description() const override { return m_value.toString(); }

    static ObjectPtr make(const QVariant& value) { return std::make_shared<ValueObject>(value); }

private:
    QVariant m_value;
};

// The value an event object carries: the wrapped value of a ValueObject, an
// invalid QVariant for anything else (or nothing).
inline QVariant objectValue(const ObjectPtr& object)
{
    if (auto v = std::dynamic_pointer_cast<ValueObject>(object))
        return v->value();
    return {};
}

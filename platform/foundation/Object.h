#pragma once
// Root of every object that can travel on the event bus or be held by the
// store: entities, settings objects, value objects handed to screens.
#include <QString>
#include <memory>

class Object : public std::enable_shared_from_this<Object> {
public:
    virtual ~Object() = default;
    virtual QString description() const { return QStringLiteral("<Object>"); }
};

using ObjectPtr = std::shared_ptr<Object>;

// Casts an object handle to a concrete class, answering null when it is not one.
template <typename T>
std::shared_ptr<T> objectAs(const ObjectPtr& o)
{
    return std::dynamic_pointer_cast<T>(o);
}

/*
 * Builds side bar forms from factories kept in two separate tables, one for forms that need just a
 * parent and one for forms about an object. Each create overload searches its own table and either
 * calls the factory or warns and gives nullptr. Both share one set of names already warned about.
 */
#include "app/shell/SideBarForms.h"

#include "core/foundation/Logging.h"

#include <QHash>
#include <QSet>

namespace {
QHash<QString, SideBarForms::Factory>& factories()
{
    static QHash<QString, SideBarForms::Factory> table;
    return table;
}
QHash<QString, SideBarForms::ObjectFactory>& objectFactories()
{
    static QHash<QString, SideBarForms::ObjectFactory> table;
    return table;
}
QSet<QString>& reportedMissing()
{
    static QSet<QString> names;
    return names;
}
} // namespace

void SideBarForms::registerFactory(const QString& className, Factory factory)
{
    if (factory) {
        factories().insert(className, std::move(factory));
        // Forgetting the name lets the warning appear again if the factory is later removed.
        reportedMissing().remove(className);
    } else {
        factories().remove(className);
    }
}

void SideBarForms::registerObjectFactory(const QString& className, ObjectFactory factory)
{
    // The suffix keeps the two kinds of warning apart in the shared set, so a missing plain form
    // does not silence the one for a missing object form.
    const QString key = className + QStringLiteral("+object");
    if (factory) {
        objectFactories().insert(className, std::move(factory));
        reportedMissing().remove(key);
    } else {
        objectFactories().remove(className);
    }
}

QWidget* SideBarForms::create(const QString& className, QWidget* parent, const ObjectPtr& object)
{
    auto it = objectFactories().constFind(className);
    if (it == objectFactories().constEnd() || !*it) {
        const QString key = className + QStringLiteral("+object");
        if (!reportedMissing().contains(key)) {
            reportedMissing().insert(key);
            logMessage("General", LogLevel::Warning, "No form about an object is registered for %@", className);
        }
        return nullptr;
    }
    return (*it)(parent, object);
}

QWidget* SideBarForms::create(const QString& className, QWidget* parent)
{
    auto it = factories().constFind(className);
    if (it == factories().constEnd() || !*it) {
        if (!reportedMissing().contains(className)) {
            reportedMissing().insert(className);
            logMessage("General", LogLevel::Warning, "No form is registered for %@", className);
        }
        return nullptr;
    }
    return (*it)(parent);
}

bool SideBarForms::hasFactory(const QString& className)
{
    // True for either table, so it does not tell which create overload will succeed.
    return factories().contains(className) || objectFactories().contains(className);
}

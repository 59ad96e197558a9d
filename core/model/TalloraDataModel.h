#pragma once
// The library's data model "TalloraDataModel": every entity source file adds
// its declaration with TL_REGISTER_ENTITY, and the versions are built from
// those declarations (a declaration marked since(n) belongs to version n and
// later). Version 1 is "TalloraDataModel", version n "TalloraDataModel n".
#include "platform/store/ManagedObjectModel.h"

#include <QStringList>
#include <memory>

class TalloraDataModel {
public:
    static QString modelName() { return QStringLiteral("TalloraDataModel"); }
    static constexpr int kCurrentVersion = 13;

    // The current model, built once.
    static std::shared_ptr<const ManagedObjectModel> current();
    // Any version from 1 to the current one; null outside that range.
    static std::shared_ptr<const ManagedObjectModel> version(int version);
    // "TalloraDataModel", "TalloraDataModel 2", ... up to the current one.
    static QStringList versionIdentifiers();
};

#define TL_REGISTER_ENTITY_CAT2_(a, b) a##b
#define TL_REGISTER_ENTITY_CAT_(a, b) TL_REGISTER_ENTITY_CAT2_(a, b)
// Adds a declaring function `void f(ManagedObjectModel&)` to the model.
#define TL_REGISTER_ENTITY(fn) \
    namespace { \
    [[maybe_unused]] const bool TL_REGISTER_ENTITY_CAT_(tlRegistered_, fn) = ModelRegistry::add(TalloraDataModel::modelName(), 0, &fn); \
    }

#pragma once
// One named event: the name (a fixed English phrase such as "Transaction
// created"), the object it concerns and an optional dictionary.
#include "platform/foundation/Object.h"

#include <QString>
#include <QVariantMap>

struct Notification {
    QString name;
    ObjectPtr object;
    QVariantMap userInfo;
};
Q_DECLARE_METATYPE(ObjectPtr)

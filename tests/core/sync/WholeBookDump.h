#pragma once
// The book dump with what the whole-book tests add to it: the saved reports,
// the app settings and the PIN. Reports and settings are compared by their
// records (without the settings' GID, which each device keeps its own of),
// so every value that travels is compared.
#include "BookDump.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/sync/apply/SyncApplierTable.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/reports/CustomReport.h"

#include <QRegularExpression>

namespace bookdump {

// A record with the values that may differ between devices in step taken
// out: the time a device last checked a budget's period; an empty balance
// display mode, which reads as 0; original currency values that only say
// "the account's own" (none written, or the account's currency at rate 1
// with the amount itself: an applier fills them in so).
inline QString comparable(QString record)
{
    static const QRegularExpression checked(QStringLiteral(" lastPeriodCheckDate='[^']*'"));
    static const QRegularExpression original(
        QStringLiteral(" amount='([^']*)'(.*) original_amount='([^']*)' original_currency='([^']*)' original_exchange_rate='([^']*)'"));
    record.remove(checked);
    record.replace(QStringLiteral(" balanceDisplayMode=''"), QStringLiteral(" balanceDisplayMode='0'"));
    const QRegularExpressionMatch m = original.match(record);
    if (m.hasMatch() && (m.captured(4).isEmpty() || (m.captured(5) == QLatin1String("1") && m.captured(3) == m.captured(1))))
        record.remove(m.capturedStart(3) - QStringLiteral(" original_amount='").size(),
                      m.capturedEnd(5) + 1 - (m.capturedStart(3) - QStringLiteral(" original_amount='").size()));
    return record;
}

inline QStringList wholeDump(TalloraManager& facade, const std::shared_ptr<User>& user, const QSet<QString>& ownCategories = {})
{
    QStringList out = dump(user, ownCategories);
    for (const QString& gid : facade.allGIDsForUser(user)) {
        auto object = facade.fetchSyncObjectWithGID(gid);
        // The settings are compared below, without the GID of each device's own.
        const int type = object ? object->syncObjectType() : -1;
        if (!object || !SyncApplierTable::applierFor(type) || ownCategories.contains(gid) ||
            type == syncTypeCode(SyncObjectType::AppSettings) || type == syncTypeCode(SyncObjectType::ProtectionSettings))
            continue;
        out << QStringLiteral("record %1 %2 %3").arg(type).arg(gid, comparable(object->objectDataXML()));
    }
    for (const auto& r : user->customReports())
        if (r->isReportSaved())
            out << QStringLiteral("report %1 %2").arg(r->GID(), r->objectDataXML());
    if (auto settings = user->appSettings()) {
        QString record = comparable(settings->objectDataXML());
        record.remove(QRegularExpression(QStringLiteral(" objectGID='[^']*'")));
        out << QStringLiteral("settings ") + record;
    }
    out << QStringLiteral("pin %1 touch=%2").arg(user->protectionVerifier()).arg(int(user->touchIDEnabled()));
    out.sort();
    return out;
}

} // namespace bookdump

#include "core/model/Account.h"

namespace {
void declareAccount(ManagedObjectModel& m)
{
    m.addEntity(QStringLiteral("Account"), QStringLiteral("SyncObject"), makeObject<TLAccount>())
        .attribute(QStringLiteral("name"), AttributeType::String)
        .attribute(QStringLiteral("currencyName"), AttributeType::String)
        .toOne(QStringLiteral("user"), QStringLiteral("User"), QStringLiteral("accounts"))
        .toMany(QStringLiteral("transactionsHistory"), QStringLiteral("Transaction"), QStringLiteral("account"), DeleteRule::Cascade)
        .toMany(QStringLiteral("reverseTransferDepositTransactionSenderAccount"), QStringLiteral("TransferDepositTransaction"), QStringLiteral("senderAccount"))
        .toMany(QStringLiteral("reverseTransferWithdrawTransactionrecipientAccount"), QStringLiteral("TransferWithdrawTransaction"), QStringLiteral("recipientAccount"))
        .toMany(QStringLiteral("lastUsedWithdrawDescsHistory"), QStringLiteral("StringHistoryItem"), QStringLiteral("reverseAppSettingsLastUsedWithdrawHistoryString"), DeleteRule::Cascade)
        .toMany(QStringLiteral("lastUsedDepositDescsHistory"), QStringLiteral("StringHistoryItem"), QStringLiteral("reverseAppSettingsLastUsedDepositHistoryString"), DeleteRule::Cascade)
        .toMany(QStringLiteral("lastUsedTransferDescsHistory"), QStringLiteral("StringHistoryItem"), QStringLiteral("reverseAppSettingsLastUsedTransferHistoryString"), DeleteRule::Cascade)
        .toMany(QStringLiteral("lastUsedReconcileDescsHistory"), QStringLiteral("StringHistoryItem"), QStringLiteral("reverseAppSettingsLastUsedReconcileHistoryString"), DeleteRule::Cascade);
}
} // namespace

TL_REGISTER_ENTITY(declareAccount)

#pragma once
// The provider-neutral values every bank-data provider fills alike: a bank
// of a provider's list, the state of a bank login, a connection (bank and
// login), an online account with its balances, a holding of an online
// investment account, and one entry of a provider's category-mapping list.
// Plain shared records; only OnlineBankInfo is ever written to disk (the
// providers' bank-list caches).
#include "platform/foundation/Date.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <vector>

class OnlineBankInfo {
public:
    QString serviceId;
    QString name;
    // The provider's identifier of the bank; the bankId of its OnlineBank.
    QString code;
    QStringList countriesCodes;
    // 4 marks an investment institution.
    qint32 containerType = 0;
    QString homeUrl;
    bool isBeta = false;
    QVariantMap extraData;

    // "siteId" of extraData as text; empty when absent.
    QString siteId() const;

    // The keyed-archive form: the keys "serviceId", "name", "code",
    // "countriesCodes", "containerType", "homeUrl", "isBeta", "extraData".
    QVariantMap encodeWithCoder() const;
    // Reads the same keys; a missing or empty "countriesCodes" falls back to
    // the older single "countryCode". Values of another kind read as empty.
    static std::shared_ptr<OnlineBankInfo> decodeWithCoder(const QVariantMap& coder);

    // A provider's bank-list cache file body and back. Bytes that are not
    // such an archive read as an empty list.
    static QByteArray archiveBankList(const std::vector<std::shared_ptr<OnlineBankInfo>>& banks);
    static std::vector<std::shared_ptr<OnlineBankInfo>> unarchiveBankList(const QByteArray& bytes);
};
using OnlineBankInfoPtr = std::shared_ptr<OnlineBankInfo>;

class OnlineBankUserInfo {
public:
    QString userId;
    qint32 status = 0;
    bool automaticFetching = false;
    bool interactiveFetching = false;
    bool allDataFetched = false;
    bool recentDataFetched = false;
    bool partialDataFetched = false;
    OptionalDate lastSuccessRefreshDate;
    OptionalDate nextPossibleRefreshDate;
    OptionalDate lastRefreshAttemptDate;
    OptionalError lastRefreshAttemptError;
};
using OnlineBankUserInfoPtr = std::shared_ptr<OnlineBankUserInfo>;

class OnlineBankConnectionInfo {
public:
    virtual ~OnlineBankConnectionInfo() = default;
    // The key of the login within its bank (a provider secret for some
    // providers: never logged).
    QString loginHash;
    OnlineBankInfoPtr bankInfo;
    OnlineBankUserInfoPtr bankUserInfo;
};
using OnlineBankConnectionInfoPtr = std::shared_ptr<OnlineBankConnectionInfo>;

class OnlineBankInvestmentHoldingInfo {
public:
    QString symbol;
    double numberOfShares = 0;
    double pricePerShare = 0;
    QString pricePerShareCurrency;
    QString holdingType;
    QString assetClass;
    QString cusip;
    QString desc;
    double costBasis = 0;
};
using OnlineBankInvestmentHoldingInfoPtr = std::shared_ptr<OnlineBankInvestmentHoldingInfo>;

class OnlineBankAccountInfo {
public:
    virtual ~OnlineBankAccountInfo() = default;
    QString id;
    QString name;
    // The account entity an account made from it gets ("BankChequeAccount",
    // "BankSavingAccount", "CreditCardAccount", "InvestmentAccount").
    QString className;
    QString type;
    double openingBalance = 0;
    double balance = 0;
    double availableBalance = 0;
    QString currencyName;
    QString title;
    QString clientName;
    QString iban;
    QString swift;
    double creditLimit = 0;
    QString cardExpireDate;
    QStringList cardsNumbersArray;
    OptionalDate investmentCashAsOfDate;
    std::vector<OnlineBankInvestmentHoldingInfoPtr> investmentHoldingsArray;
    QVariantMap extra;
};
using OnlineBankAccountInfoPtr = std::shared_ptr<OnlineBankAccountInfo>;

// The create-account wizard's marker of a PayPal account.
class PayPalAccount : public OnlineBankAccountInfo {};

class OnlineBankTransactionCategoryMapping {
public:
    QString serviceCategoryId;
    QString serviceCategoryCode;
    // Localisation keys of the category's name and of its parent's name
    // (empty for a top-level category).
    QString tlCategoryNameStringId;
    QString tlCategoryParentNameStringId;
    QString tlCategoryIconFilename;
};
using OnlineBankTransactionCategoryMappingPtr = std::shared_ptr<OnlineBankTransactionCategoryMapping>;

// The Salt Edge models as the neutral records of the online-banking core.
#include "core/foundation/DateHelper.h"
#include "core/online/saltedge/SaltEdgeBankService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTimeZone>

namespace {

// Links an account nature of the API to the account type and class name used by the core.
struct Kind {
    const char* nature;
    const char* type;
    const char* className;
};

// SEAccountToAccountInfo searches this table by exact text; a nature not listed here keeps the
// savings defaults set there.
constexpr Kind kKinds[] = {
    {"account", "Bank cheque", "BankChequeAccount"}, {"bonus", "Bank saving", "BankSavingAccount"},
    {"credit", "Credit", "CreditCardAccount"},       {"card", "Credit", "CreditCardAccount"},
    {"debit_card", "Bank cheque", "BankChequeAccount"}, {"credit_card", "Credit", "CreditCardAccount"},
    {"loan", "Credit", "CreditCardAccount"},         {"checking", "Bank cheque", "BankChequeAccount"},
    {"savings", "Bank saving", "BankSavingAccount"}, {"investment", "Bank saving", "BankSavingAccount"},
};

// Reads a member that may arrive as text or as a number. A missing member, null, a flag, a list or
// an object gives an empty text.
QString textOf(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    // Whole numbers go through se_idText and keep all their digits; a fraction such as 12.5, for
    // which it gives nothing, is written by QString::number.
    if (v.isDouble())
        return se_idText(v).isEmpty() ? QString::number(v.toDouble()) : se_idText(v);
    return {};
}

// Accepts 12.5 as well as "12.5". Missing members and unreadable text give 0, so a caller cannot
// tell them from a real zero.
double numberOf(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().toDouble() : v.toDouble();
}

} // namespace

OnlineBankInfoPtr SaltEdgeBankService::SEProviderToOnlineBankInfo(const SEProvider& p) const
{
    auto info = std::make_shared<OnlineBankInfo>();
    info->serviceId = serviceId();
    info->name = p.name;
    info->code = p.code;
    // Without a country the list stays empty instead of holding one empty code.
    if (!p.countryCode.isEmpty())
        info->countriesCodes = {p.countryCode};
    info->containerType = 0;
    info->homeUrl = p.homeUrl;
    info->isBeta = false;
    return info;
}

OnlineBankUserInfoPtr SaltEdgeBankService::SELoginToOnlineBankUserInfo(const SELogin& login, const Date& now) const
{
    auto info = std::make_shared<OnlineBankUserInfo>();
    info->userId = login.id;
    // Any other status, an empty one included, counts as 0.
    info->status = login.status == QLatin1String("inactive") ? 1 : login.status == QLatin1String("disabled") ? 2 : 0;
    // The login keeps owning the attempt. Without one, the fetch flags and the attempt date keep
    // the record's own defaults.
    const SELoginAttempt* a = login.lastAttempt.get();
    if (a) {
        info->automaticFetching = a->automaticFetch;
        info->interactiveFetching = a->interactive;
        info->allDataFetched = a->finished;
        info->recentDataFetched = a->finishedRecent;
        info->partialDataFetched = a->partial;
        info->lastRefreshAttemptDate = a->createdAt;
        // One of the two texts is enough to report an error. Both go into a single arg call, so a
        // "%2" inside the server's class text is not taken for a placeholder.
        if (!a->failErrorClass.isEmpty() || !a->failMessage.isEmpty())
            info->lastRefreshAttemptError = Error(SEErrorDomain, 0, QStringLiteral("[%1] %2").arg(a->failErrorClass, a->failMessage));
    }
    info->lastSuccessRefreshDate = login.lastSuccessAt;
    // When the API names no next refresh time, it is counted from the given now with the service's
    // own timeout.
    info->nextPossibleRefreshDate = login.nextRefreshPossibleAt ? *login.nextRefreshPossibleAt
                                                                : now.dateByAddingTimeInterval(bankUserDataRefreshTimeout());
    return info;
}

OnlineBankAccountInfoPtr SaltEdgeBankService::SEAccountToAccountInfo(const SEAccount& account) const
{
    auto info = std::make_shared<OnlineBankAccountInfo>();
    const QJsonObject& e = account.extra;
    info->id = account.id;
    // The name in the extra data wins over the account's own name when it is not empty.
    const QString accountName = textOf(e, "account_name");
    info->name = accountName.isEmpty() ? account.name : accountName;
    info->balance = account.balance.value_or(0);
    info->openingBalance = 0;
    info->currencyName = account.currencyCode;
    // These defaults must be set before the search, since the loop changes them only on a match.
    info->type = QStringLiteral("Bank saving");
    info->className = QStringLiteral("BankSavingAccount");
    for (const Kind& k : kKinds) {
        if (account.nature == QLatin1String(k.nature)) {
            info->type = QString::fromLatin1(k.type);
            info->className = QString::fromLatin1(k.className);
            break;
        }
    }
    info->title = textOf(e, "title");
    info->availableBalance = numberOf(e, "available_amount");
    info->clientName = textOf(e, "client_name");
    info->iban = textOf(e, "iban");
    info->swift = textOf(e, "swift");
    info->creditLimit = e.contains(QLatin1String("credit_limit")) ? numberOf(e, "credit_limit") : 0;
    info->cardExpireDate = textOf(e, "expiry_date");
    // A missing "cards" member reads as an empty list, and entries that are not text are skipped.
    for (const QJsonValue& c : e.value(QLatin1String("cards")).toArray())
        if (c.isString())
            info->cardsNumbersArray << c.toString();
    // Copies the balance set above, so it has to come after that assignment.
    info->extra = {{QStringLiteral("totalBalance"), info->balance}};
    return info;
}

// Builds one transaction step by step. The order matters: the payee can be taken from the memo,
// and the placeholder description is used only once payee and categories are known to be empty.
FDITransactionPtr SaltEdgeBankService::SETransactionToFDITransaction(const SETransaction& t, const QString& bank, const QString& noneText,
                                                                     const Date& now)
{
    auto f = FDITransaction::transaction();
    const QJsonObject& e = t.extra;
    f->ID = t.id;
    f->desc = t.description;

    // With "additional" = "Shop" and "record_number" = 17 the memo is "Shop 17"; with the record
    // number alone it is "17".
    const bool hasAdditional = e.contains(QLatin1String("additional"));
    const QString record = textOf(e, "record_number");
    if (hasAdditional)
        f->memo = textOf(e, "additional") + (e.contains(QLatin1String("record_number")) ? QLatin1Char(' ') + record : QString());
    else if (e.contains(QLatin1String("record_number")))
        f->memo = record;

    OptionalDate date;
    if (t.madeOn) {
        // The booking day is stored as midnight UTC, so it must be read in UTC: in a zone west of
        // Greenwich the same instant still belongs to the previous day. The day is then rebuilt at
        // noon.
        const QDate day = QDateTime::fromSecsSinceEpoch(qint64(t.madeOn->timeIntervalSince1970()), QTimeZone::utc()).date();
        date = DateHelper::dateWithYear(day.year(), day.month(), day.day(), 12, 0, 0);
        const QStringList hms = textOf(e, "time").split(QLatin1Char(':'));
        if (hms.size() == 3) {
            bool okH = false, okM = false, okS = false;
            // The time is applied as a shift from noon, which is second 43200 of the day:
            // "14:30:15" is 52215 seconds, so 9015 are added, and "09:00:00" moves the date back
            // by 10800.
            const int h = hms[0].toInt(&okH), m = hms[1].toInt(&okM), s = hms[2].toInt(&okS);
            // Anything but three numbers is not a time of day: the booking day keeps noon.
            if (okH && okM && okS)
                date = date->dateByAddingTimeInterval(h * 3600 + m * 60 + s - 43200);
        }
    }

    f->amount = t.amount;
    f->originalAmount = t.amount;
    f->originalCurrency = t.currencyCode;

    const QJsonValue payee = e.value(QLatin1String("payee"));
    // A payee that merely repeats the bank's name says nothing about the other party and is left
    // out.
    if (payee.isString() && payee.toString() != bank)
        f->payeeName = payee.toString();
    // A memo longer than the description stands in for a missing payee.
    if (f->payeeName.isEmpty() && !f->memo.isEmpty() && t.description.size() < f->memo.size())
        f->payeeName = f->memo;
    // A description of 26 characters or more also fills an empty memo.
    if (f->memo.isEmpty() && t.description.size() > 25)
        f->memo = t.description;
    f->checkbookNumber = textOf(e, "check_number");

    const QJsonValue customerCode = e.value(QLatin1String("customer_category_code"));
    const QJsonValue customerName = e.value(QLatin1String("customer_category_name"));
    // The customer's category code comes first, then the customer's category name, then the API's
    // own category. The meaning value (2, 0 or 1) records which of them was used.
    if (customerCode.isString()) {
        f->categoriesNamesMeaning = 2;
        f->categoriesNames = {customerCode.toString()};
    } else if (customerName.isString()) {
        f->categoriesNamesMeaning = 0;
        f->categoriesNames = {customerName.toString()};
    } else if (!t.category.isEmpty()) {
        f->categoriesNamesMeaning = 1;
        f->categoriesNames = {t.category};
    }
    // The single category carries the whole amount, keeping names and amounts in step.
    if (!f->categoriesNames.isEmpty())
        f->categoriesMoney = {t.amount};

    // A transaction without a booking day is dated with the given now.
    f->setDate(date ? *date : now);
    // The names are joined before the test because a category code or name may be present but
    // empty, which leaves a list of one empty text.
    if (f->desc.isEmpty() && f->payeeName.isEmpty() && f->categoriesNames.join(QString()).isEmpty())
        f->desc = noneText;
    if (f->originalCurrency.isEmpty())
        f->originalCurrency = QStringLiteral("USD");
    // The mark may be a flag or a number, where any number but 0 counts as true; a missing member
    // gives false.
    const QJsonValue dup = e.value(QLatin1String("possible_duplicate"));
    f->markedAsDuplicateByOBService = dup.isBool() ? dup.toBool() : dup.toDouble() != 0;
    return f;
}

Error SaltEdgeBankService::SEErrorToNSError(const SEError& error)
{
    QString description;
    // With both texts empty the description stays empty instead of becoming "[] ".
    if (!error.errorClass.isEmpty() || !error.errorMessage.isEmpty())
        description = QStringLiteral("[%1] %2").arg(error.errorClass, error.errorMessage);
    QVariantMap info;
    if (!error.request.isUndefined() && !error.request.isNull())
        info.insert(QStringLiteral("request"), error.request.toVariant());
    // A login unknown to the API gets the core's own domain and code, so callers can react to it
    // without knowing this service's error classes.
    if (error.errorClass == QLatin1String("LoginNotFound"))
        return Error(OnlineBankErrorDomain, int(OnlineBankErrorCode::LoginGone), description, info);
    // Every other class shares code 1000, so the original class and message are kept here for
    // callers that need to tell them apart.
    info.insert(kOnlineBankOriginalErrorKey, QVariantMap{{QStringLiteral("domain"), SEErrorDomain},
                                                         {QStringLiteral("error_class"), error.errorClass},
                                                         {QStringLiteral("error_message"), error.errorMessage}});
    return Error(SEErrorDomain, 1000, description, info);
}

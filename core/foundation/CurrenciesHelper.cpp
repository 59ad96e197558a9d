/*
 * Loads the two currency lists from JSON resource files and answers look-ups about them by code or
 * by locale. loadCurrenciesFromPlist turns each list into shared descriptors in file order, and
 * the constructor then indexes them by code in a hash. The static functions pass their question on
 * to one shared instance, which is built on first use. Where a code could stand in both lists the
 * fiat entry goes first, apart from the BTC rule in isCrypto, and that answer also decides which
 * rate parser a code gets. The download function at the end is separate from the look-ups: it
 * writes text in the same format that the loader reads.
 */
#include "core/foundation/CurrenciesHelper.h"

#include "core/foundation/CurrencyParser.h"
#include "core/foundation/Logging.h"
#include "platform/foundation/Resources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "platform/foundation/Locale.h"
#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

namespace {

// Text is taken as it is and a number is turned into text; a missing member or another JSON type
// gives the empty string, so the loader needs no checks of its own.
QString jsonText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble());
    return {};
}

// Accepts 2 as well as " 2 ", since a list may hold the digits as a number or as text. Text that
// is no integer, a number with a fraction and a missing member all give 0.
int jsonInt(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble())
        return v.toInt();
    if (v.isString())
        return v.toString().trimmed().toInt();
    return 0;
}

QString icuLocaleId()
{
    return Locale::currentLocaleIdentifier();
}

// The name the current locale gives a currency code, or "" when it has none.
QString localizedCurrencyName(const QString& code)
{
    // Exactly three UTF-16 units are copied below, so a longer crypto symbol or a shorter code has
    // to leave here.
    if (code.size() != 3)
        return {};
    const icu::UnicodeString ucode(reinterpret_cast<const UChar*>(code.utf16()), 3);
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoice = false;
    int32_t len = 0;
    const QByteArray loc = icuLocaleId().toLatin1();
    const UChar* name = ucurr_getName(icu::UnicodeString(ucode).getTerminatedBuffer(), loc.constData(), UCURR_LONG_NAME, &isChoice, &len, &status);
    // When ICU has no entry it returns its input pointer with this warning. That input was the
    // temporary buffer of the call above, which is gone by now, so the function must leave before
    // it reads the name. A fallback warning is accepted: a name found in a parent locale, such as
    // de for de_CH, is still a proper name.
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || !name)
        return {};
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(name), len);
    // A name equal to the code tells the user nothing, so it counts as none and the caller falls
    // back to the list's own description.
    return text == code ? QString() : text;
}

} // namespace

std::vector<CurrencyPtr> CurrenciesHelper::loadCurrenciesFromPlist(const QString& path)
{
    // A file that cannot be opened and one that holds no JSON array both give an empty list,
    // without an error to the caller.
    std::vector<CurrencyPtr> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isArray())
        return out;
    const QJsonArray items = doc.array();
    out.reserve(items.size());
    for (const QJsonValue& item : items) {
        // An item that is not an object reads as an empty one, so it still yields a descriptor,
        // with an empty code and 0 digits.
        const QJsonObject o = item.toObject();
        auto c = std::make_shared<Currency>();
        c->setCountry(jsonText(o, "currencyCountry"));
        c->setCode(jsonText(o, "currencyCode"));
        c->setOptionalUrl(jsonText(o, "optionalUrl"));
        // This code is no three-letter ISO code, so it gets a fixed name and ICU is not asked,
        // although its length would pass the check there.
        if (c->code() == QLatin1String("$$$")) {
            c->setDesc(QStringLiteral("money"));
        } else {
            // The localized name wins over the list's currencyDesc. It is settled here, once, so a
            // later change of locale does not rename descriptors already loaded.
            QString desc = localizedCurrencyName(c->code());
            c->setDesc(desc.isEmpty() ? jsonText(o, "currencyDesc") : desc);
        }
        c->setLocalesID(jsonText(o, "localeID"));
        c->setSign(jsonText(o, "sign"));
        c->setNumberOfDigits(jsonInt(o, "numberOfDigits"));
        c->setCoinMarketCapId(jsonText(o, "coinMarketCapId"));
        out.push_back(std::move(c));
    }
    return out;
}

CurrenciesHelper::CurrenciesHelper(const QString& fiatListPath, const QString& cryptoListPath)
    : m_currencies(loadCurrenciesFromPlist(fiatListPath))
    , m_cryptoCurrencies(loadCurrenciesFromPlist(cryptoListPath))
{
    // If a code occurs twice in one list, the later entry replaces the earlier one in the hash,
    // while the vector keeps both. Look-ups by code therefore see the last entry, and the walk in
    // currencyForLocaleId meets the first.
    for (const CurrencyPtr& c : m_currencies)
        m_currenciesByCode.insert(c->code(), c);
    for (const CurrencyPtr& c : m_cryptoCurrencies)
        m_cryptoCurrenciesByCode.insert(c->code(), c);
}

CurrenciesHelper* CurrenciesHelper::sharedCurrenciesHelper()
{
    // A function-local static is built once even when several threads arrive together, and it is
    // destroyed at program exit. A thread that uses the lists must have ended by then.
    static CurrenciesHelper shared(platform::resourcePath(QStringLiteral("currencies/currencies_fiat.json")),
                                   platform::resourcePath(QStringLiteral("currencies/currencies_crypto.json")));
    return &shared;
}

std::vector<CurrencyPtr> CurrenciesHelper::currenciesArray() { return sharedCurrenciesHelper()->m_currencies; }
std::vector<CurrencyPtr> CurrenciesHelper::cryptoCurrenciesArray() { return sharedCurrenciesHelper()->m_cryptoCurrencies; }
// The codes come from the hash, so their order is arbitrary; the vectors returned above keep the
// order of the file.
QStringList CurrenciesHelper::currenciesCodesArray() { return sharedCurrenciesHelper()->m_currenciesByCode.keys(); }
QStringList CurrenciesHelper::cryptoCurrenciesCodesArray() { return sharedCurrenciesHelper()->m_cryptoCurrenciesByCode.keys(); }
CurrencyPtr CurrenciesHelper::currencyForLocale(const QString& localeId) { return sharedCurrenciesHelper()->currencyForLocaleId(localeId); }
int CurrenciesHelper::numberOfDigitsForCurrencyCode(const QString& code) { return sharedCurrenciesHelper()->digitsForCode(code); }
bool CurrenciesHelper::isCryptoCurrency(const QString& code) { return sharedCurrenciesHelper()->isCrypto(code); }

int CurrenciesHelper::digitsForCode(const QString& code) const
{
    if (const auto it = m_currenciesByCode.constFind(code); it != m_currenciesByCode.cend())
        return (*it)->numberOfDigits();
    if (const auto it = m_cryptoCurrenciesByCode.constFind(code); it != m_cryptoCurrenciesByCode.cend())
        return (*it)->numberOfDigits();
    return 2;
}

bool CurrenciesHelper::isCrypto(const QString& code) const
{
    // Bitcoin counts as crypto whenever the crypto list has it, even if a fiat
    // entry carries the same code.
    if (code == QLatin1String("BTC"))
        return m_cryptoCurrenciesByCode.contains(code);
    // Being in the fiat list settles it, so a crypto coin that shares its symbol with a fiat
    // currency is treated as fiat.
    if (m_currenciesByCode.contains(code))
        return false;
    return m_cryptoCurrenciesByCode.contains(code);
}

CurrencyPtr CurrenciesHelper::getCurrencyForCurrencyCode(const QString& code) const
{
    if (CurrencyPtr c = m_currenciesByCode.value(code))
        return c;
    return m_cryptoCurrenciesByCode.value(code);
}

CurrencyPtr CurrenciesHelper::getCryptoCurrencyForCryptoCurrencyCode(const QString& code) const
{
    return m_cryptoCurrenciesByCode.value(code);
}

// Follows isCrypto, so a code found in neither list gets the CSV parser. Each call makes a new
// parser, which the caller owns.
std::unique_ptr<CurrencyParser> CurrenciesHelper::getParserFor(const QString& code) const
{
    if (isCrypto(code))
        return std::make_unique<CoinMarketCapCurrencyParser>();
    return std::make_unique<CSVCurrencyParser>();
}

CurrencyPtr CurrenciesHelper::currencyForLocaleId(const QString& localeId) const
{
    // A locale without a region has no currency of its own.
    const QByteArray id = localeId.toLatin1();
    char region[ULOC_COUNTRY_CAPACITY] = {0};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getCountry(id.constData(), region, sizeof region, &status);
    UChar buf[4] = {0};
    // The buffer holds a three-letter code and its terminator. For "en_US" the region is "US" and
    // ICU answers "USD" with n = 3; for "en" the region is empty, ICU is not asked and n stays 0.
    const int32_t n = U_SUCCESS(status) && region[0] ? ucurr_forLocale(id.constData(), buf, 4, &status) : 0;
    if (U_SUCCESS(status) && n == 3) {
        const QString code = QString::fromUtf16(reinterpret_cast<const char16_t*>(buf), 3);
        for (const CurrencyPtr& c : m_currencies)
            if (c->code() == code)
                return c;
    }
    // Reached when ICU gave no code or one the fiat list lacks. The cut below expects a two-letter
    // language, a separator and the region, which takes at least five characters.
    if (localeId.size() < 5)
        return nullptr;
    const QString regionCode = localeId.mid(3, 2);
    for (const CurrencyPtr& c : m_currencies) {
        // Only the region is compared, not the language: "it_CH" gives "CH", which matches an
        // entry that lists "de_CH". The first match in file order wins, and the empty part that an
        // empty localesID splits into is skipped by the size check.
        const QStringList parts = c->localesID().split(QLatin1Char(','));
        for (const QString& part : parts)
            if (part.size() >= 2 && part.right(2) == regionCode)
                return c;
    }
    return nullptr;
}

QString CurrenciesHelper::signForCurrencyCode(const QString& code, bool showCurrencySymbol) const
{
    if (code.isEmpty())
        return {};
    // An unknown code takes the same way out as an entry without a sign, so a non-empty code never
    // yields an empty text.
    if (showCurrencySymbol) {
        const CurrencyPtr c = getCurrencyForCurrencyCode(code);
        // An entry without a sign of its own (the crypto list has none) shows
        // its code rather than nothing at all.
        if (c && !c->sign().isEmpty())
            return c->sign();
    }
    return code;
}

QString CurrenciesHelper::downloadAndGenerateCryptoCurrenciesPlist()
{
    const ExchangeRateServices services = ExchangeRateServices::current();
    QUrl url = services.cryptoPriceService;
    QString path = url.path();
    // Dropping the slash keeps the joined path free of a double one: "/api/" and "/api" both
    // become "/api/v1/ticker/".
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/v1/ticker/"));
    QJsonArray out;
    if (const std::optional<QByteArray> body = exchangeRateHttpGet(url, 60000)) {
        // The round trip through QString replaces invalid UTF-8 sequences, which the JSON parser
        // would otherwise answer by rejecting the whole listing.
        const QJsonDocument doc = QJsonDocument::fromJson(QString::fromUtf8(*body).toUtf8());
        // A body that is not a JSON array gives an empty array here, so the result is the same
        // empty list as after a failed request.
        for (const QJsonValue& v : doc.array()) {
            const QJsonObject coin = v.toObject();
            const auto text = [&](const char* key) {
                const QJsonValue value = coin.value(QLatin1String(key));
                return value.isString() ? value.toString() : value.isDouble() ? QString::number(value.toDouble()) : QString();
            };
            QJsonObject entry;
            // These member names must match the ones loadCurrenciesFromPlist reads. The digits are
            // written as text, which jsonInt turns back into 8.
            entry.insert(QStringLiteral("coinMarketCapId"), text("id"));
            entry.insert(QStringLiteral("currencyCode"), text("symbol"));
            entry.insert(QStringLiteral("currencyDesc"), text("name"));
            entry.insert(QStringLiteral("numberOfDigits"), QStringLiteral("8"));
            entry.insert(QStringLiteral("localeID"), QString());
            entry.insert(QStringLiteral("sign"), QString());
            out.append(entry);
        }
    }
    return QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented));
}

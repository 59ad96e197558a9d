#pragma once
// Every currency the system can keep amounts in: the fiat list (generated from
// ICU's currency data by scripts/gen-currencies.sh) and the crypto list, both
// shipped in resources/currencies/ and read once.
//
// Each list is a JSON array of objects with the text members "currencyCode",
// "currencyCountry", "currencyDesc", "localeID", "sign", "optionalUrl",
// "coinMarketCapId" and "numberOfDigits" (a number or a text holding one).
// A missing member leaves the field empty (0 digits).
//
// The collections never change after construction, so any thread may read
// them without a lock.
#include "core/foundation/Currency.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class CurrencyParser;

class CurrenciesHelper {
public:
    // Loads the two list files (paths of JSON files). Used by the shared
    // instance with the shipped resources, and by tests with lists of their own.
    CurrenciesHelper(const QString& fiatListPath, const QString& cryptoListPath);

    static CurrenciesHelper* sharedCurrenciesHelper();

    static std::vector<CurrencyPtr> currenciesArray();
    static QStringList currenciesCodesArray();
    static std::vector<CurrencyPtr> cryptoCurrenciesArray();
    static QStringList cryptoCurrenciesCodesArray();
    // The fiat currency of a locale id such as "en_US" or "de_CH", or null.
    static CurrencyPtr currencyForLocale(const QString& localeId);
    // Fraction digits of the code's fiat entry, else its crypto entry, else 2.
    static int numberOfDigitsForCurrencyCode(const QString& code);
    static bool isCryptoCurrency(const QString& code);
    // Maintenance: the text of a crypto list file built from the crypto price
    // service's full ticker listing (every coin with 8 digits, no sign and no
    // locales). Blocks the calling thread; the bare empty list when the
    // listing cannot be read. Nothing in the running system calls it.
    static QString downloadAndGenerateCryptoCurrenciesPlist();

    // The fiat descriptor with that code, else the crypto one, else null.
    CurrencyPtr getCurrencyForCurrencyCode(const QString& code) const;
    CurrencyPtr getCryptoCurrencyForCryptoCurrencyCode(const QString& code) const;
    // A new exchange-rate source for the code: the crypto price source for a
    // crypto currency, else the fiat exchange-rate source.
    std::unique_ptr<CurrencyParser> getParserFor(const QString& code) const;
    // The descriptors of one list file, in file order; empty when the file is
    // missing or is not a JSON array.
    static std::vector<CurrencyPtr> loadCurrenciesFromPlist(const QString& path);

    // The same queries on this instance (the class operations above ask the
    // shared instance).
    const std::vector<CurrencyPtr>& fiatCurrencies() const { return m_currencies; }
    const std::vector<CurrencyPtr>& cryptoCurrencies() const { return m_cryptoCurrencies; }
    int digitsForCode(const QString& code) const;
    bool isCrypto(const QString& code) const;
    CurrencyPtr currencyForLocaleId(const QString& localeId) const;

    // The sign to show beside amounts of a code: "" for no code; the listed
    // sign (fiat list first, then crypto) when symbols are wanted and the
    // entry has one; the code itself otherwise.
    QString signForCurrencyCode(const QString& code, bool showCurrencySymbol) const;

private:
    std::vector<CurrencyPtr> m_currencies;
    QHash<QString, CurrencyPtr> m_currenciesByCode;
    std::vector<CurrencyPtr> m_cryptoCurrencies;
    QHash<QString, CurrencyPtr> m_cryptoCurrenciesByCode;
};

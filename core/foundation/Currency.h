#pragma once
// One currency in which amounts can be kept: a fiat currency of the ISO 4217
// list or a crypto currency. The list loader fills a descriptor once; nothing
// changes it afterwards, so descriptors are shared between threads freely.
#include "platform/foundation/Object.h"

#include <QString>
#include <memory>

class Currency : public Object {
public:
    QString code() const { return m_code; }          // ISO 4217 code or crypto symbol
    QString desc() const { return m_desc; }          // display name
    QString country() const { return m_country; }
    QString localesID() const { return m_localesID; } // comma-separated locale ids (en_US,...)
    QString sign() const { return m_sign; }          // sign shown beside amounts
    int numberOfDigits() const { return m_numberOfDigits; }
    QString optionalUrl() const { return m_optionalUrl; }       // a rate document of its own
    QString coinMarketCapId() const { return m_coinMarketCapId; } // crypto price service id

    void setCode(const QString& v) { m_code = v; }
    void setDesc(const QString& v) { m_desc = v; }
    void setCountry(const QString& v) { m_country = v; }
    void setLocalesID(const QString& v) { m_localesID = v; }
    void setSign(const QString& v) { m_sign = v; }
    void setNumberOfDigits(int v) { m_numberOfDigits = v; }
    void setOptionalUrl(const QString& v) { m_optionalUrl = v; }
    void setCoinMarketCapId(const QString& v) { m_coinMarketCapId = v; }

    QString description() const override { return QStringLiteral("<Currency %1>").arg(m_code); }

private:
    QString m_code, m_desc, m_country, m_localesID, m_sign, m_optionalUrl, m_coinMarketCapId;
    int m_numberOfDigits = 0;
};

using CurrencyPtr = std::shared_ptr<const Currency>;

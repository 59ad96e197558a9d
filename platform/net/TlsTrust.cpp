#include "platform/net/TlsTrust.h"

#include <QSslCertificate>
#include <QSslSocket>

namespace platform::net {

std::optional<QSslConfiguration> verifyingTlsConfiguration(const QString& caPath, ExtraTrust how)
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString path = caPath.trimmed();
    if (path.isEmpty())
        return c;
    const QList<QSslCertificate> own = QSslCertificate::fromPath(path, QSsl::Pem);
    if (own.isEmpty())
        return std::nullopt;
    if (how == ExtraTrust::Only)
        c.setCaCertificates(own);
    else
        c.addCaCertificates(own);
    return c;
}

} // namespace platform::net

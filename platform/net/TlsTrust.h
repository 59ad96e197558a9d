#pragma once
// The trust every client of a configured service uses: the peer is always
// verified, against the system's certificates plus those of a configured PEM
// file, or against that file's alone.
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <optional>

namespace platform::net {

enum class ExtraTrust {
    Add,   // the file's certificates beside the system's
    Only,  // the file's certificates instead of the system's
};

// The configuration for `caPath` (empty: the system's trust). Null when a named
// file holds no certificate, so nothing is sent on a trust the configuration did not mean.
std::optional<QSslConfiguration> verifyingTlsConfiguration(const QString& caPath, ExtraTrust how = ExtraTrust::Add);

// The certificates in a file (none when it cannot be read). The file is read
// on every call, but parsed again only when its bytes changed: clients ask
// before each request, often on the main thread, and parsing takes a
// millisecond or more.
QList<QSslCertificate> certificatesInFile(const QString& path, QSsl::EncodingFormat format = QSsl::Pem);

} // namespace platform::net

/*
 * Builds TLS configurations that verify the peer, taking extra certificates from a process-wide
 * table of parsed files behind a mutex. The table compares whole file contents, so a replaced file
 * takes effect on the next call.
 */
#include "platform/net/TlsTrust.h"

#include <QFile>
#include <QHash>
#include <QSslSocket>
#include <mutex>

namespace platform::net {

namespace {

struct ParsedFile {
    QByteArray bytes;
    QList<QSslCertificate> certificates;
};

std::mutex gParsedMutex;
QHash<QPair<QString, int>, ParsedFile> gParsed;  // by path and encoding

} // namespace

QList<QSslCertificate> certificatesInFile(const QString& path, QSsl::EncodingFormat format)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::lock_guard<std::mutex> lock(gParsedMutex);
    ParsedFile& parsed = gParsed[qMakePair(path, int(format))];
    // A new entry holds no certificates and so is parsed at once; a file without any is parsed on
    // each call.
    if (parsed.certificates.isEmpty() || parsed.bytes != bytes) {
        parsed.bytes = bytes;
        parsed.certificates = QSslCertificate::fromData(bytes, format);
    }
    // The copy is made before the lock is released; another thread's insert may move the entry
    // that the reference names.
    return parsed.certificates;
}

std::optional<QSslConfiguration> verifyingTlsConfiguration(const QString& caPath, ExtraTrust how)
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString path = caPath.trimmed();
    if (path.isEmpty())
        return c;
    const QList<QSslCertificate> own = certificatesInFile(path);
    if (own.isEmpty())
        return std::nullopt;
    if (how == ExtraTrust::Only)
        c.setCaCertificates(own);
    else
        c.addCaCertificates(own);
    return c;
}

} // namespace platform::net

#pragma once
// The trust every client of a configured service uses: the peer is always
// verified, against the system's certificates plus those of a configured PEM
// file, or against that file's alone.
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

} // namespace platform::net

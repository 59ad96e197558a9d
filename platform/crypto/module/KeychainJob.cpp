// libTalloraKeychain.so: the secret store's calls to the desktop's secret
// service through QtKeychain (see KeychainJob.h).
#include "platform/crypto/KeychainJob.h"

#include <qt6keychain/keychain.h>

using platform::crypto::KeychainCall;
using platform::crypto::KeychainOutcome;

// Builds one QtKeychain job for the call, starts it and returns at once; the result reaches done
// later through the finished signal. The unmangled name has to equal kStartKeychainJobSymbol, by
// which the store looks it up.
extern "C" __attribute__((visibility("default"))) void tallora_start_keychain_job(KeychainCall call, const QString& service,
                                                                                   const QString& key, const QByteArray& data,
                                                                                   std::function<void(const KeychainOutcome&)> done)
{
    QKeychain::Job* job = nullptr;
    if (call == KeychainCall::Read)
        job = new QKeychain::ReadPasswordJob(service);
    else if (call == KeychainCall::Write) {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setBinaryData(data);
        job = write;
    } else
        job = new QKeychain::DeletePasswordJob(service);
    // The job deletes itself after it has finished, so nothing here keeps or frees the pointer.
    job->setAutoDelete(true);
    // Without a keyring the job fails instead of falling back to unencrypted storage.
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [call, done = std::move(done)](QKeychain::Job* finished) {
        KeychainOutcome outcome;
        switch (finished->error()) {
        case QKeychain::NoError:
            outcome.ok = true;
            if (call == KeychainCall::Read)
                outcome.data = static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData();
            break;
        case QKeychain::EntryNotFound:
            // Removing an entry that does not exist reaches the wanted state and counts as
            // success; for a read, missing lets the store remember the absence.
            outcome.ok = call == KeychainCall::Remove;
            outcome.missing = true;
            break;
        case QKeychain::AccessDeniedByUser:
        case QKeychain::AccessDenied:
        case QKeychain::CouldNotDeleteEntry:
            // The service is there; it refused this once.
            break;
        // Unavailable makes the store stop using the service for the rest of the run, so the
        // refusals above must stay out of this branch.
        default:
            // No keyring answers (none installed, none running).
            outcome.unavailable = true;
            break;
        }
        // The store logs a warning for a non-empty error, so a merely missing entry leaves it
        // empty.
        if (!outcome.ok && !outcome.missing)
            outcome.error = finished->errorString();
        done(outcome);
    });
    job->start();
}

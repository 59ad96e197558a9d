/*
 * Keeps receipt files in a local folder behind the receipts service interface, so sync code can
 * run against it without a network. Requests are queued through later() and do their file work
 * only when that turn runs, then call complete or error. Tests steer the outcome with the public
 * flags and read the counters afterwards. A flag is read when the answer runs, so changing it
 * after the request still counts.
 */
#pragma once

#include "platform/foundation/Error.h"
#include "core/sync/receipts/SyncReceiptsService.h"
#include "platform/foundation/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

namespace synctest {

// The storage: a folder; each answer comes on the main thread on a later
// turn of the loop, as a network client's would.
class FolderReceiptsService : public SyncReceiptsService {
public:
    explicit FolderReceiptsService(QString folder) : m_folder(std::move(folder)) { QDir().mkpath(m_folder); }

    int providerType() const override { return kDropboxProvider; }
    QString providerName() const override { return QStringLiteral("Folder"); }
    bool isAvailable() const override { return true; }
    bool isAuthenticated() const override { return signedIn; }

    void isFileUploaded(const QString& path, Result complete, Failed error) override
    {
        // self keeps the service alive until the answer, so it must be owned by a shared_ptr; path
        // is captured by value and may be a temporary.
        later([=, this, self = shared_from_this()] {
            ++checks;
            if (failChecks)
                return error(self, Error(TLErrorDomain, 9, QStringLiteral("down")));
            complete(self, QFileInfo::exists(remote(path)) ? 1 : 0);
        });
    }
    void uploadFile(const QString& path, Result complete, Progress, Failed error) override
    {
        later([=, this, self = shared_from_this()] {
            if (silent)
                return;  // never answers
            ++uploads;
            // failUploads is tested first, so a forced failure leaves the folder untouched.
            // QFile::copy never overwrites, so a second upload under the same file name fails too.
            if (failUploads || !QFile::copy(path, remote(path)))
                return error(self, Error(TLErrorDomain, 9, QStringLiteral("upload failed")));
            complete(self, QVariant());
        });
    }
    void downloadFile(const QString& destination, Result complete, Progress, Failed error) override
    {
        later([=, this, self = shared_from_this()] {
            ++downloads;
            // The destination's file name also picks the stored file; an existing destination
            // makes the copy fail.
            if (!QFile::copy(remote(destination), destination))
                return error(self, Error(TLErrorDomain, 9, QStringLiteral("no such file")));
            complete(self, destination);
        });
    }
    void deleteFile(const QString& name, Result complete, Failed error) override
    {
        later([=, this, self = shared_from_this()] {
            ++deletes;
            // The result is ignored: deleting an absent file completes as well.
            QFile::remove(remote(name));
            (void)error;
            complete(self, QVariant());
        });
    }
    void downloadFilesList(std::function<void(const QStringList&)> complete, Failed) override
    {
        later([=, this] { complete(QDir(m_folder).entryList(QDir::Files)); });
    }

    // Only the file name counts: with folder /s, both /a/r.jpg and r.jpg give /s/r.jpg.
    QString remote(const QString& pathOrName) const { return m_folder + QLatin1Char('/') + QFileInfo(pathOrName).fileName(); }
    QStringList files() const { return QDir(m_folder).entryList(QDir::Files, QDir::Name); }

    bool signedIn = true;
    bool failUploads = false;
    bool failChecks = false;
    bool silent = false;
    int checks = 0, uploads = 0, downloads = 0, deletes = 0;

private:
    static void later(std::function<void()> fn) { platform::performOnMainThread(std::move(fn), false); }
    QString m_folder;
};

} // namespace synctest

#pragma once
// A cloud storage for receipt files, and the registry that finds the one the
// user is signed in to. Files are known there by their file name only, in
// the provider's folder (servicePhotosFolderName).
//
// Every asynchronous operation calls exactly one of its success and error
// callbacks, on the main thread; the first argument of each is the provider.
// The base class answers as a provider that can do nothing.
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class SyncReceiptsService : public std::enable_shared_from_this<SyncReceiptsService> {
public:
    using Ptr = std::shared_ptr<SyncReceiptsService>;
    using Done = std::function<void(const Ptr&)>;
    using Failed = std::function<void(const Ptr&, const Error&)>;
    using Progress = std::function<void(double)>;
    using Result = std::function<void(const Ptr&, const QVariant&)>;

    // Provider kinds.
    static constexpr int kAbstractProvider = 0;
    static constexpr int kDropboxProvider = 2;

    virtual ~SyncReceiptsService() = default;

    virtual int providerType() const { return kAbstractProvider; }
    virtual QString providerName() const { return {}; }
    virtual bool isAvailable() const { return false; }
    virtual bool isAuthenticated() const { return false; }
    virtual void loginService(const QVariant& /*unused*/, Done /*complete*/, Done /*cancel*/, Failed /*error*/) {}
    virtual void logoutServiceComplete(Done /*complete*/, Done /*cancel*/, Failed /*error*/) {}
    virtual void storeAuth() {}
    virtual QString servicePhotosFolderName() const { return QStringLiteral("Tallora"); }

    // Whether the remote folder holds a file of the path's file name: the
    // result is 1 when it does, else 0.
    virtual void isFileUploaded(const QString& /*path*/, Result /*complete*/, Failed /*error*/) {}
    virtual bool isFileUploaded(const QString& /*path*/) { return false; }
    // Sends the local file; the result is the provider's.
    virtual void uploadFile(const QString& /*path*/, Result /*complete*/, Progress /*progress*/, Failed /*error*/) {}
    // Fetches the remote file of the destination's file name to the
    // destination; the result is the destination path.
    virtual void downloadFile(const QString& /*destination*/, Result /*complete*/, Progress /*progress*/, Failed /*error*/) {}
    // Deletes the remote file of that file name.
    virtual void deleteFile(const QString& /*pathOrName*/, Result /*complete*/, Failed /*error*/) {}
    virtual void deleteFile(const QString& path);
    virtual void deleteFiles(const QStringList& /*paths*/) {}
    // The file names in the remote folder.
    virtual void downloadFilesList(std::function<void(const QStringList&)> complete, Failed error);
    virtual void notifyImageDownloaded(const ObjectPtr& /*image*/) {}
    // Forgets that the first receipts sync was made.
    virtual void finishLogout();
};

class SyncReceiptsServicesFactory {
public:
    using Maker = std::function<std::shared_ptr<SyncReceiptsService>()>;

    // Fills the registry on first use: the provider class "DropboxCloudService"
    // when it is built into this program.
    static void instantiateServices();
    // The first registered provider the user is signed in to, or none.
    static std::shared_ptr<SyncReceiptsService> getLoggedInService();
    // 2 for the Dropbox provider, else 0.
    static int getLoggedInServiceType();
    static std::shared_ptr<SyncReceiptsService> getService(int providerType);
    // The Dropbox provider (empty when there is none).
    static std::vector<std::shared_ptr<SyncReceiptsService>> getAllService();

    // A provider class by its name (registered where the class is built).
    static void registerServiceClass(const QString& className, Maker maker);
    // Tests: a provider instance of their own, and an empty registry again.
    static void registerServiceForTesting(std::shared_ptr<SyncReceiptsService> service);
    static void resetForTesting();
};

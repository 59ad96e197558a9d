/*
 * Connects the shell to the desktop: it opens addresses, asks where to save and writes exports,
 * and puts a count on the launcher badge. Two replaceable hooks, kept as function-local statics,
 * are the state held here; openURL and runSavePanel try their hook first and use Qt when it is
 * empty. A support mail runs from the configured address through mailtoURL to openURL. An export
 * runs from the save dialog through a callback that makes the bytes, hands them to writeFileWhole
 * and shows an alert with the outcome.
 */
#include "app/shell/ShellServices.h"

#include "app/toolkit/FileDialogFolders.h"
#include "app/toolkit/TLAlertView.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "platform/foundation/Configuration.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QVariantMap>

namespace shell {

namespace {
UrlOpener& opener()
{
    // Built on first use, so another unit's static initialiser can already set it. It starts
    // empty, which openURL takes as "use the desktop".
    static UrlOpener o;
    return o;
}
SavePanelRunner& saveRunner()
{
    static SavePanelRunner r;
    return r;
}
} // namespace

QString configured(const QString& key)
{
    // A missing key and a key set to empty text look the same to the caller.
    return platform::configurationValue(key).value_or(QString());
}

void openURL(const QUrl& url)
{
    // Checked before the hook as well, so a replaced opener never receives an empty or invalid
    // address.
    if (!url.isValid() || url.isEmpty()) {
        logMessage("General", LogLevel::Info, "No address to open");
        return;
    }
    if (opener()) {
        opener()(url);
        return;
    }
    // The scheme alone is logged, for example "mailto", which keeps the recipient and the mail's
    // text out of the log.
    if (!QDesktopServices::openUrl(url))
        logMessage("General", LogLevel::Info, "No program opened the address (scheme %@)", url.scheme());
}

UrlOpener setUrlOpener(UrlOpener o)
{
    // The moved-from function is left in an unspecified state, so the new one must be assigned
    // before opener() is used again. Handing the returned value back later restores the earlier
    // opener.
    UrlOpener old = std::move(opener());
    opener() = std::move(o);
    return old;
}

QUrl mailtoURL(const QString& address, const QString& subject, const QString& body)
{
    // Each part is encoded by itself: "&", "=", "#", "?" and line breaks of a
    // value come out as %26, %3D, %23, %3F, %0A.
    const QByteArray text = "mailto:" + QUrl::toPercentEncoding(address, "@") + "?subject=" + QUrl::toPercentEncoding(subject) +
                            "&body=" + QUrl::toPercentEncoding(body);
    // The text is already encoded, so it is parsed as it stands: a subject "a&b" stays "a%26b".
    // Strict mode makes malformed text an invalid URL, which openURL refuses, instead of having Qt
    // repair it.
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

void openSupportMail(const QString& subject, const QString& body)
{
    // With no address configured the result is "mailto:?subject=…", which is not empty, so openURL
    // still passes it on, without a recipient.
    openURL(mailtoURL(configured(kSupportEmailAddressKey), subject, body));
}

void runSavePanel(const SavePanelRequest& request, std::function<void(bool, const QString&)> done)
{
    if (saveRunner()) {
        saveRunner()(request, std::move(done));
        return;
    }
    auto* dialog = new QFileDialog(nullptr, request.title, FileDialogFolders::startFolder(QStringLiteral("Export")));
    // The dialog has no parent to delete it, so closing it has to free it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.extension.isEmpty())
        dialog->setNameFilter(QStringLiteral("*.%1").arg(request.extension));
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    // Both handlers run after this function has returned and must see the same flag, hence the
    // shared pointer. It keeps done from hearing a cancel after a path was already answered.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done, answered](const QString& path) {
        *answered = true;
        FileDialogFolders::remember(QStringLiteral("Export"), path);
        done(true, path);
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done, answered] {
        if (!*answered) {
            *answered = true;
            done(false, QString());
        }
    });
    dialog->open();
}

QString writeFileWhole(const QString& path, const QByteArray& data)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and commit() puts it in the place of path. The chain
    // stops at the first step that fails, so errorString() below describes that step.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        // An empty answer means success, so a failure without a text still needs a non-empty one.
        return reason.isEmpty() ? QStringLiteral("?") : reason;
    }
    return {};
}

void exportToChosenFile(const SavePanelRequest& request, std::function<QByteArray()> makeData, std::function<bool()> stillThere)
{
    // Copied because the callback can run long after the caller's request is gone.
    const QString ext = request.extension;
    runSavePanel(request, [makeData = std::move(makeData), stillThere = std::move(stillThere), ext](bool ok, const QString& chosen) {
        // stillThere is asked here and not before the dialog, since its answer can change while
        // the dialog is open. An empty stillThere counts as yes.
        if (!ok || chosen.isEmpty() || (stillThere && !stillThere()))
            return;
        QString path = chosen;
        // With extension "pdf", "report" becomes "report.pdf", while "report.v2" already has the
        // suffix "v2" and stays as it is.
        if (QFileInfo(path).suffix().isEmpty() && !ext.isEmpty())
            path += QLatin1Char('.') + ext;
        const QByteArray data = makeData ? makeData() : QByteArray();
        // Empty data counts as a failure with its own text and leaves the disk untouched. Both
        // kinds of failure then share the log entry and alert below.
        const QString reason = data.isEmpty() ? LSTR(QStringLiteral("ALERT_CREATE_LIVING_REPORT_MISSING_DATA")) : writeFileWhole(path, data);
        if (!reason.isEmpty()) {
            logMessage("Reports", LogLevel::Error, "Export could not be written: %@", reason);
            AlertViewHelper::showAlertViewWithMessage(fillPlaceholders(LSTR(QStringLiteral("ALERT_EXPORT_NOT_WRITTEN")), {path, reason}),
                                                      LSTR(QStringLiteral("BTN_OK")));
            return;
        }
        AlertViewHelper::showAlertViewWithMessage(fillPlaceholders(LSTR(QStringLiteral("LBL_REPORT_EXPORTED")), {QFileInfo(path).fileName()}),
                                                  LSTR(QStringLiteral("BTN_OK")));
    });
}

SavePanelRunner setSavePanelRunner(SavePanelRunner r)
{
    SavePanelRunner old = std::move(saveRunner());
    saveRunner() = std::move(r);
    return old;
}

QString desktopEntryName()
{
    return QStringLiteral("tallora.desktop");
}

void publishDockBadge(qint64 count)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus neither signal goes out and the caller is not told.
    if (!bus.isConnected())
        return;
    // The launchers' badge: count and whether it shows, for this desktop entry.
    QDBusMessage update = QDBusMessage::createSignal(QStringLiteral("/com/tallora/mac"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                     QStringLiteral("Update"));
    QVariantMap props;
    props.insert(QStringLiteral("count"), count);
    // Zero alone hides the badge; a count of -3 would still be marked visible.
    props.insert(QStringLiteral("count-visible"), count != 0);
    update << QStringLiteral("application://%1").arg(desktopEntryName()) << props;
    bus.send(update);
    // The program's own change signal, for any plug-in that shows the badge.
    QDBusMessage changed = QDBusMessage::createSignal(QStringLiteral("/com/tallora/mac"), QStringLiteral("com.tallora.mac"),
                                                      tallora_events::DockTileValueChange);
    bus.send(changed);
}

} // namespace shell

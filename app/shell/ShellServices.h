#pragma once
// Small services of the application shell that stand where the desktop
// would give the program its own: opening addresses in the user's programs
// (browser, mail), the save dialog of an export, the launcher's badge, the
// addresses of the maker's pages (configuration), and the settings keys the
// shell writes. Tests replace the opener and the save dialog with their own.
#include <QString>
#include <QUrl>
#include <functional>

// Standard user-defaults keys of the shell.
inline const QString kDockTileBadgeNumberKey = QStringLiteral("DockTileBadgeNumber");
inline const QString kIsShowingBudgetWarningKey = QStringLiteral("isShowingBudgetWarning");
inline const QString kIsAccountBalanceNegativeKey = QStringLiteral("isAccountBalanceNegative");
inline const QString kLastUpdateDateKey = QStringLiteral("LAST_UPDATE_DATE");

// Configuration keys of the maker's addresses.
inline const QString kSupportEmailAddressKey = QStringLiteral("SupportEmailAddress");
inline const QString kSupportPageURLKey = QStringLiteral("SupportPageURL");
inline const QString kWebsiteURLKey = QStringLiteral("WebsiteURL");
inline const QString kSocialPageURLKey = QStringLiteral("SocialPageURL");
inline const QString kWindowsEditionURLKey = QStringLiteral("WindowsEditionURL");
inline const QString kAndroidEditionURLKey = QStringLiteral("AndroidEditionURL");
inline const QString kSyncVersionArticleURLKey = QStringLiteral("SyncVersionArticleURL");

namespace shell {

// The configured value of key, or the empty text.
QString configured(const QString& key);

// Hands an address to the user's program for it (browser, mail program).
using UrlOpener = std::function<void(const QUrl&)>;
void openURL(const QUrl& url);
// Replaces the opener (null: the desktop's own); answers the previous one.
UrlOpener setUrlOpener(UrlOpener opener);

// "mailto:" with the address and a subject and body, each value
// percent-encoded on its own, so that no character of a value ("&", "=",
// "#", "?", a line break) can end it or start another field.
QUrl mailtoURL(const QString& address, const QString& subject, const QString& body);
// Builds the support mail and opens it.
void openSupportMail(const QString& subject, const QString& body);

// The save dialog of an export: a free-standing dialog titled title that
// offers files ending in extension; done hears the chosen path, or nothing
// when the user cancelled. The default is Qt's own (non-native) dialog,
// shown without blocking the main loop.
struct SavePanelRequest {
    QString title;
    QString extension;
    QString suggestedName;
};
using SavePanelRunner = std::function<void(const SavePanelRequest&, std::function<void(bool ok, const QString& path)>)>;
void runSavePanel(const SavePanelRequest& request, std::function<void(bool ok, const QString& path)> done);
SavePanelRunner setSavePanelRunner(SavePanelRunner runner);

// Writes data to path whole (a partly written file never replaces the old
// one); answers why it could not, or the empty text.
QString writeFileWhole(const QString& path, const QByteArray& data);
// A report's export: asks where first (the extension added when the chosen
// name has none), only then makes the file's bytes, writes them whole and
// says "The report was exported to …". A failure says why and writes
// nothing. Nothing else changes: the report keeps its name and saved state.
// makeData is not called when the user cancels or stillThere answers false.
void exportToChosenFile(const SavePanelRequest& request, std::function<QByteArray()> makeData,
                        std::function<bool()> stillThere);

// The launcher badge: the count on the session bus (the launcher-entry
// signal of the program's desktop entry, and "com.tallora.mac.DockTileValueChange").
void publishDockBadge(qint64 count);
// The desktop entry's name ("tallora.desktop").
QString desktopEntryName();

} // namespace shell

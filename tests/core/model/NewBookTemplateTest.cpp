// A new book starts as a copy of a template store instead of building its
// schema: the copy must be the very book the build makes (schema, versions,
// bookkeeping rows, text index and its state, the file's rights), and a
// template that is missing, damaged or of another version must leave the
// book as built.
#include "core/foundation/LibraryFolder.h"
#include "core/model/TalloraDataModel.h"
#include "platform/store/PersistentStore.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Everything a reader of the file can tell apart: the file's versions and
// settings, every schema object, and every row of every ordinary table (the
// text index's own tables among them).
QStringList describeBook(const QString& path)
{
    QStringList out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return {QStringLiteral("cannot open")};
    }
    auto rows = [&](const QString& sql) {
        QStringList result;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) != SQLITE_OK) {
            result << QStringLiteral("failed: ") + sql;
            return result;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList values;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, c));
                values << QString::number(sqlite3_column_type(st, c)) + QLatin1Char(':')
                              + QString::fromLatin1(QByteArray(bytes, sqlite3_column_bytes(st, c)).toHex());
            }
            result << values.join(QLatin1Char('|'));
        }
        sqlite3_finalize(st);
        return result;
    };
    for (const char* pragma : {"schema_version", "user_version", "application_id", "page_size", "journal_mode", "encoding", "auto_vacuum"})
        out << QString::fromLatin1(pragma) + QLatin1Char('=') + rows(QStringLiteral("PRAGMA ") + QLatin1String(pragma)).join(QString());
    out << rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
    const QStringList tables = rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name"));
    for (const QString& hexName : tables) {
        const QString name = QString::fromLatin1(QByteArray::fromHex(hexName.section(QLatin1Char(':'), 1).toLatin1()));
        out << QStringLiteral("table ") + name;
        out << rows(QStringLiteral("SELECT * FROM \"") + name + QStringLiteral("\" ORDER BY rowid"));
    }
    sqlite3_close_v2(db);
    out << QStringLiteral("rights=") + QString::number(int(QFileInfo(path).permissions()), 16);
    return out;
}

// A book opened and closed in a folder of its own, made empty with the
// owner's rights first as the program does; from the template when given.
QString madeBook(const QString& name, const QString& templatePath = QString())
{
    const QString path = testsupport::freshFolder(name) + QStringLiteral("/ipadTallora.sqlite");
    QFile empty(path);
    EXPECT_TRUE(empty.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    empty.close();
    {
        Error error;
        const auto store = PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &error, nullptr, templatePath);
        EXPECT_TRUE(store) << error.message.toStdString();
    }
    // Closed like any store: its log was copied into the file and removed.
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    return path;
}

// A template as tallora-book-template writes it: a store of the model made
// and closed.
QString madeTemplate(const QString& name, std::shared_ptr<const ManagedObjectModel> model)
{
    const QString path = testsupport::freshFolder(name) + QStringLiteral("/template.sqlite");
    Error error;
    EXPECT_TRUE(PersistentStore::open(path, std::move(model), PersistentStore::Mode::ReadWrite, &error)) << error.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
    return path;
}

void rawExec(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

QString metadataValue(const QString& path, const char* key)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, "SELECT value FROM Z_METADATA WHERE key = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
        if (sqlite3_step(st) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return value;
}

} // namespace

TEST(NewBookTemplate, ABookCopiedFromTheBuildsTemplateIsTheBookTheSchemaBuilds)
{
    // The file the program copies, written when the library was built.
    const QString shipped = tallora::newBookTemplatePath();
    ASSERT_TRUE(QFileInfo::exists(shipped)) << shipped.toStdString();
    const QStringList built = describeBook(madeBook(QStringLiteral("template-built")));
    const QString copiedPath = madeBook(QStringLiteral("template-copied"), shipped);
    EXPECT_EQ(describeBook(copiedPath), built);
    // The template itself is that book, so the copy is what the book started
    // from (read from a copy: a reader leaves its log files beside the file).
    const QString aside = testsupport::freshFolder(QStringLiteral("template-read")) + QStringLiteral("/template.sqlite");
    ASSERT_TRUE(QFile::copy(shipped, aside));
    QFile::setPermissions(aside, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(describeBook(aside), built);
    EXPECT_GT(built.size(), 290);  // the schema's objects and the bookkeeping rows
    // The copy is a store like any other: it opens, and takes a write.
    Error error;
    const auto store = PersistentStore::open(copiedPath, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &error);
    ASSERT_TRUE(store) << error.message.toStdString();
    EXPECT_TRUE(store->exec("INSERT INTO Z_METADATA (key, value) VALUES ('written', 'yes')"));
}

TEST(NewBookTemplate, ATemplateThatCannotServeLeavesTheBookAsBuilt)
{
    const QStringList built = describeBook(madeBook(QStringLiteral("template-fallback-built")));
    // A marked template shows whether a new book was copied from it.
    const QString good = madeTemplate(QStringLiteral("template-marked"), TalloraDataModel::current());
    rawExec(good, "INSERT INTO Z_METADATA (key, value) VALUES ('marker', 'template')");
    EXPECT_EQ(metadataValue(madeBook(QStringLiteral("template-marked-book"), good), "marker"), QStringLiteral("template"));

    QFile source(good);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    ASSERT_GT(bytes.size(), 64 * 4096);
    auto written = [](const QString& name, const QByteArray& content) {
        const QString path = testsupport::freshFolder(name) + QStringLiteral("/template.sqlite");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    };
    QByteArray torn = bytes;
    // Pages in the middle of the file overwritten: the header still reads.
    for (qsizetype i = 40 * 4096; i < 48 * 4096; ++i)
        torn[i] = char(0x5a);
    const QString otherVersion = madeTemplate(QStringLiteral("template-older"), TalloraDataModel::version(TalloraDataModel::kCurrentVersion - 1));
    rawExec(otherVersion, "INSERT INTO Z_METADATA (key, value) VALUES ('marker', 'template')");
    const struct {
        const char* name;
        QString templatePath;
    } cases[] = {
        {"missing", testsupport::freshFolder(QStringLiteral("template-none")) + QStringLiteral("/template.sqlite")},
        {"not a store", written(QStringLiteral("template-garbage"), QByteArray(8192, 'x'))},
        {"cut short", written(QStringLiteral("template-short"), bytes.left(bytes.size() / 2))},
        {"damaged pages", written(QStringLiteral("template-torn"), torn)},
        {"another model version", otherVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = madeBook(QStringLiteral("template-fallback-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')),
                                      c.templatePath);
        EXPECT_EQ(describeBook(path), built);
    }

    // A log left beside an empty file is never read over a copy: that file
    // is built as without a template.
    const QString folder = testsupport::freshFolder(QStringLiteral("template-stale-log"));
    const QString path = folder + QStringLiteral("/ipadTallora.sqlite");
    ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    {
        QFile log(path + QStringLiteral("-wal"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    }
    Error error;
    EXPECT_TRUE(PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &error, nullptr, good))
        << error.message.toStdString();
    EXPECT_TRUE(metadataValue(path, "marker").isEmpty());
}

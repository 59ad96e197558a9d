// tallora-book-template <file>: writes the store a new book starts from, a
// store of the current model made by this build's store code and closed, so
// that the file holds no log. Run when the library is built; a new book is a
// copy of it (tallora::newBookTemplatePath, PersistentStore::open).
#include "core/model/TalloraDataModel.h"
#include "platform/store/PersistentStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tallora-book-template <file>\n");
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[1]);
    // Made aside and renamed into place: a failed run leaves no template.
    const QString work = target + QStringLiteral(".making");
    for (const QString& f : PersistentStore::storeFilePaths(work))
        QFile::remove(f);
    {
        Error error;
        const auto store = PersistentStore::open(work, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &error);
        if (!store) {
            std::fprintf(stderr, "tallora-book-template: the store was not made: %s\n", qPrintable(error.message));
            return 1;
        }
    }
    // The close copied the log into the file and removed it.
    if (QFileInfo::exists(work + QStringLiteral("-wal"))) {
        std::fprintf(stderr, "tallora-book-template: the store's log was left beside it\n");
        return 1;
    }
    QFile::remove(target);
    if (!QFile::rename(work, target)) {
        std::fprintf(stderr, "tallora-book-template: %s cannot be written\n", qPrintable(target));
        return 1;
    }
    return 0;
}

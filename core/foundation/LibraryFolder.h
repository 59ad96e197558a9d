#pragma once
// The folder libTalloraMac was loaded from: the files that come with the
// library sit beside it (the OFX helper program, the store a new book starts
// from), in the build tree as in an installation.
#include <QString>
#include <string>

namespace tallora {

// Without a trailing slash; "." when the loader does not tell.
const std::string& libraryFolder();

// The store a new book of the current model starts from (see
// PersistentStore::open): "book-template.sqlite" beside the library, written
// by tallora-book-template each time the library is built.
QString newBookTemplatePath();

} // namespace tallora

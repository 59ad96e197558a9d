/*
 * Asks the dynamic loader which file contains a static variable of this code and cuts that path at
 * its last slash; the other path is built on the result.
 */
#include "core/foundation/LibraryFolder.h"

#include <dlfcn.h>

namespace tallora {

const std::string& libraryFolder()
{
    static const char anchor = 0;
    // Worked out once, on the first call.
    static const std::string folder = [] {
        Dl_info info{};
        if (::dladdr(&anchor, &info) == 0 || !info.dli_fname)
            return std::string(".");
        const std::string library = info.dli_fname;
        const size_t slash = library.rfind('/');
        return slash == std::string::npos ? std::string(".") : library.substr(0, slash);
    }();
    return folder;
}

QString newBookTemplatePath()
{
    return QString::fromStdString(libraryFolder()) + QStringLiteral("/book-template.sqlite");
}

} // namespace tallora

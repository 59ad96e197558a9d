#pragma once
// Where the files shipped with the program (localisation tables, currency
// lists, data model versions, chart templates) are read from.
#include <QString>

namespace platform {

// The resources folder: $TALLORA_RESOURCES when set, else the source tree's
// resources/ folder the build was configured with, else share/tallora/resources
// beside the program.
QString resourcesDirectory();

// The absolute path of a file inside the resources folder.
QString resourcePath(const QString& relativePath);

} // namespace platform

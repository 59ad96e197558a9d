#include "platform/system/PdfPages.h"
#include "platform/system/ModuleEntry.h"

namespace platform {

namespace {
QString gPdfModule;
}

std::unique_ptr<PdfPages> PdfPages::open(const QByteArray& data)
{
    const QString module = gPdfModule.isEmpty() ? platformModulePath(QStringLiteral("libTalloraPdf.so")) : gPdfModule;
    const auto make = reinterpret_cast<OpenPdfPages>(moduleEntry(module, kOpenPdfPagesSymbol, "Pdf"));
    return std::unique_ptr<PdfPages>(make ? make(data) : nullptr);
}

void PdfPages::setModulePathForTesting(const QString& path)
{
    gPdfModule = path;
}

} // namespace platform

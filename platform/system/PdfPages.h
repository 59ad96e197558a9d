#pragma once
// A PDF's pages drawn as pictures. Qt's PDF library (a large one) sits in a
// module beside libTalloraPlatform.so, libTalloraPdf.so, loaded the first
// time a PDF is opened: no program links it, so a start does not load it.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <memory>

namespace platform {

class PdfPages {
public:
    virtual ~PdfPages() = default;
    // At least one.
    virtual int pageCount() const = 0;
    virtual QSizeF pagePointSize(int page) const = 0;
    virtual QImage render(int page, QSize size) const = 0;

    // The document in data; null when it does not read as a PDF with a
    // page, or when the module is not there or does not load (one log line
    // then says which module and why).
    static std::unique_ptr<PdfPages> open(const QByteArray& data);
    // Tests name another module; empty: the one beside the library.
    static void setModulePathForTesting(const QString& path);
};

// The module's entry: a new document of the bytes (which it copies), or
// null when they do not read as a PDF with a page.
using OpenPdfPages = PdfPages* (*)(const QByteArray& data);
inline constexpr const char* kOpenPdfPagesSymbol = "tallora_open_pdf_pages";

} // namespace platform

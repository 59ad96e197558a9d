// libTalloraPdf.so: the pages of a PDF through Qt's PDF library (see PdfPages.h).
#include "platform/system/PdfPages.h"

#include <QBuffer>
#include <QPdfDocument>

namespace {

class QtPdfPages final : public platform::PdfPages {
public:
    explicit QtPdfPages(const QByteArray& data) : m_bytes(data), m_buffer(&m_bytes)
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_document.load(&m_buffer);
    }
    // A failed load shows only here, as a status other than Ready; a document without pages counts
    // as unreadable too.
    bool readable() const { return m_document.status() == QPdfDocument::Status::Ready && m_document.pageCount() > 0; }

    int pageCount() const override { return m_document.pageCount(); }
    QSizeF pagePointSize(int page) const override { return m_document.pagePointSize(page); }
    QImage render(int page, QSize size) const override { return m_document.render(page, size); }

private:
    // The document reads through the buffer and the buffer from the bytes; members are destroyed
    // in reverse order, so this order keeps each source alive for its reader.
    QByteArray m_bytes;
    QBuffer m_buffer;
    mutable QPdfDocument m_document;
};

} // namespace

extern "C" __attribute__((visibility("default"))) platform::PdfPages* tallora_open_pdf_pages(const QByteArray& data)
{
    auto pages = std::make_unique<QtPdfPages>(data);
    // The caller owns the returned object; an unreadable one is freed here.
    return pages->readable() ? pages.release() : nullptr;
}

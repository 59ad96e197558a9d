#pragma once
// A reader of delimited text that calls its delegate back per document,
// line and field, synchronously on the caller's thread. Settings: a one-
// character delimiter; a field may be enclosed in double quotes (a doubled
// quote inside stands for one); a backslash escapes the character after it;
// fields arrive with their enclosing quotes and escapes resolved; no comment
// lines; no white space is stripped. Lines end at "\n", "\r\n" or "\r".
// A quote left open at the end of the text is a failure: the delegate hears
// it after the fields read so far.
#include "platform/foundation/Error.h"

#include <QString>

class CSVReaderDelegate {
public:
    virtual ~CSVReaderDelegate() = default;
    virtual void parserDidBeginDocument() {}
    virtual void parserDidBeginLine(qint64 /*lineNumber*/) {}
    virtual void parserDidReadField(const QString& /*field*/, qint64 /*index*/) {}
    virtual void parserDidEndLine(qint64 /*lineNumber*/) {}
    virtual void parserDidEndDocument() {}
    virtual void parserDidFailWithError(const Error& /*error*/) {}
};

class CSVReader {
public:
    CSVReader(const QString& text, QChar delimiter) : m_text(text), m_delimiter(delimiter) {}
    void setDelegate(CSVReaderDelegate* delegate) { m_delegate = delegate; }
    // Reads the whole text, calling the delegate as it goes.
    void parse();

    static inline const QString kErrorDomain = QStringLiteral("CSVReaderErrorDomain");
    enum ErrorCode { UnterminatedQuote = 1 };

private:
    QString m_text;
    QChar m_delimiter;
    CSVReaderDelegate* m_delegate = nullptr;
};

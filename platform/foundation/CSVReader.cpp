/*
 * Walks the text once with a single position, `i`, and reports lines and fields to the delegate as
 * they are completed. The outer loop handles lines, the next one fields, and the innermost gathers
 * one field's characters. Nothing is collected for the caller, so the delegate has to keep what it
 * needs.
 */
#include "platform/foundation/CSVReader.h"

void CSVReader::parse()
{
    // A delegate that does nothing, so the loop needs no null checks.
    CSVReaderDelegate none;
    CSVReaderDelegate& d = m_delegate ? *m_delegate : none;
    d.parserDidBeginDocument();
    const qsizetype n = m_text.size();
    const QChar* s = m_text.constData();
    qsizetype i = 0;
    qint64 line = 0;
    QString field;
    while (true) {
        d.parserDidBeginLine(++line);
        if (i >= n) {
            d.parserDidEndLine(line);
            break;
        }
        qint64 index = 0;
        bool lineEnded = false;
        while (!lineEnded) {
            field.clear();
            bool quoted = false;
            // Only a quote at the very start opens a quoted field; in ab"c the quote is kept as
            // text.
            if (i < n && s[i] == QLatin1Char('"')) {
                quoted = true;
                ++i;
            }
            while (i < n) {
                // A run of ordinary characters goes into the field at once.
                qsizetype run = i;
                if (quoted) {
                    while (run < n && s[run] != QLatin1Char('"') && s[run] != QLatin1Char('\\'))
                        ++run;
                } else {
                    while (run < n && s[run] != QLatin1Char('"') && s[run] != QLatin1Char('\\') && s[run] != m_delimiter
                           && s[run] != QLatin1Char('\n') && s[run] != QLatin1Char('\r'))
                        ++run;
                }
                if (run > i) {
                    field.append(s + i, run - i);
                    i = run;
                    continue;
                }
                const QChar c = s[i];
                // The next character is taken literally, even a delimiter or line break. A
                // backslash that ends the text has nothing to escape and is kept.
                if (c == QLatin1Char('\\') && i + 1 < n) {
                    field.append(s[i + 1]);
                    i += 2;
                    continue;
                }
                if (quoted) {
                    if (c == QLatin1Char('"')) {
                        if (i + 1 < n && s[i + 1] == QLatin1Char('"')) {
                            field.append(c);
                            i += 2;
                            continue;
                        }
                        // Closing the quote does not end the field: "a"b reads as ab.
                        quoted = false;
                        ++i;
                        continue;
                    }
                    field.append(c);
                    ++i;
                    continue;
                }
                if (c == m_delimiter || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                    break;
                field.append(c);
                ++i;
            }
            // The partial field and the line end are reported before the error, and the document
            // end is not.
            if (quoted) {
                d.parserDidReadField(field, index);
                d.parserDidEndLine(line);
                d.parserDidFailWithError(Error(kErrorDomain, UnterminatedQuote,
                                               QStringLiteral("A quoted field of line %1 is not closed").arg(line)));
                return;
            }
            d.parserDidReadField(field, index++);
            // After a delimiter another field always follows, so "a," with a comma delimiter gives
            // "a" and an empty field.
            if (i < n && s[i] == m_delimiter) {
                ++i;
                continue;
            }
            lineEnded = true;
        }
        d.parserDidEndLine(line);
        if (i >= n)
            break;
        // Steps over the "\r" so that "\r\n" counts as one break and adds no extra line.
        if (s[i] == QLatin1Char('\r') && i + 1 < n && s[i + 1] == QLatin1Char('\n'))
            ++i;
        ++i;
    }
    d.parserDidEndDocument();
}

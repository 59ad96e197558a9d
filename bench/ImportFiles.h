#pragma once
// Generated import files of the import benchmarks: a bank statement of n
// records as a bank's CSV export, as an OFX statement, as a QIF file and as
// MT940 statements, with 500 payees and 280 categories over 24 years of
// dates.
#include <QByteArray>
#include <QString>

namespace bench_import {

inline QByteArray csvRows(int rows)
{
    QByteArray text = "Date,Description,Amount,Category,Payee\n";
    for (int i = 0; i < rows; ++i) {
        const int day = 1 + i % 28, month = 1 + (i / 28) % 12, year = 2000 + (i / 336) % 24;
        text += QStringLiteral("%1/%2/%3,Row %4,\"%5%6.%7\",Category %8:Sub %9,Payee %10\n")
                    .arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0')).arg(year).arg(i)
                    .arg(i % 3 ? QStringLiteral("-") : QString()).arg(1 + i % 2000).arg(i % 100, 2, 10, QLatin1Char('0'))
                    .arg(i % 40).arg(i % 7).arg(i % 500)
                    .toLatin1();
    }
    return text;
}

inline QByteArray ofxStatement(int transactions)
{
    QByteArray text = "OFXHEADER:100\nDATA:OFXSGML\nVERSION:160\nSECURITY:NONE\nENCODING:USASCII\nCHARSET:1252\nCOMPRESSION:NONE\n"
                      "OLDFILEUID:NONE\nNEWFILEUID:NONE\n\n<OFX>\n<SIGNONMSGSRSV1>\n<SONRS>\n<STATUS>\n<CODE>0\n<SEVERITY>INFO\n</STATUS>\n"
                      "<DTSERVER>20240310\n<LANGUAGE>ENG\n</SONRS>\n</SIGNONMSGSRSV1>\n<BANKMSGSRSV1>\n<STMTTRNRS>\n<TRNUID>1\n<STATUS>\n"
                      "<CODE>0\n<SEVERITY>INFO\n</STATUS>\n<STMTRS>\n<CURDEF>USD\n<BANKACCTFROM>\n<BANKID>1\n<ACCTID>42\n"
                      "<ACCTTYPE>CHECKING\n</BANKACCTFROM>\n<BANKTRANLIST>\n<DTSTART>20000101\n<DTEND>20240101\n";
    for (int i = 0; i < transactions; ++i) {
        // Written with printf's directives: a date such as "%1%2%3120000"
        // would be read by QString::arg as its placeholder 31.
        text += QString::asprintf("<STMTTRN>\n<TRNTYPE>DEBIT\n<DTPOSTED>%04d%02d%02d120000\n<TRNAMT>-%d.%02d\n<FITID>F%d\n"
                                     "<NAME>Payee %d\n<MEMO>Memo %d\n</STMTTRN>\n",
                                     2000 + (i / 336) % 24, 1 + (i / 28) % 12, 1 + i % 28, 1 + i % 900, i % 100, i, i % 500, i)
                    .toLatin1();
    }
    text += "</BANKTRANLIST>\n<LEDGERBAL>\n<BALAMT>0\n<DTASOF>20240101\n</LEDGERBAL>\n</STMTRS>\n</STMTTRNRS>\n</BANKMSGSRSV1>\n</OFX>\n";
    return text;
}

// One bank account; a tenth of the records split over two categories.
inline QByteArray qifRecords(int records)
{
    QByteArray text = "!Type:Bank\r\n";
    for (int i = 0; i < records; ++i) {
        const int day = 1 + i % 28, month = 1 + (i / 28) % 12, year = 2000 + (i / 336) % 24;
        text += QStringLiteral("D%1/%2/%3\r\n").arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0')).arg(year).toLatin1();
        text += QStringLiteral("T-%1.%2\r\n").arg(2 + i % 2000).arg(i % 100, 2, 10, QLatin1Char('0')).toLatin1();
        text += QStringLiteral("PPayee %1\r\n").arg(i % 500).toLatin1();
        text += QStringLiteral("MMemo %1\r\n").arg(i).toLatin1();
        if (i % 10 == 1)
            text += QStringLiteral("SFood:Groceries\r\n$-1.00\r\nSCategory %1\r\n$-%2.%3\r\n").arg(i % 40).arg(1 + i % 2000)
                        .arg(i % 100, 2, 10, QLatin1Char('0')).toLatin1();
        else
            text += QStringLiteral("LCategory %1:Sub %2\r\n").arg(i % 40).arg(i % 7).toLatin1();
        text += "^\r\n";
    }
    return text;
}

// One account's statements of a thousand lines each, a third of the lines
// credits, every line with its information field.
inline QByteArray mt940Statements(int records)
{
    QByteArray text;
    for (int i = 0; i < records; ++i) {
        const int day = 1 + i % 28, month = 1 + (i / 28) % 12, year = (i / 336) % 24;
        if (i % 1000 == 0) {
            if (i > 0)
                text += ":62F:C231231EUR0,00\r\n-}\r\n";
            text += QString::asprintf("{1:F01BENCDEFFAXXX0000000000}{2:I940BENCDEFFXXXXN}{4:\r\n:20:STMT-%05d\r\n"
                                      ":25:DE44500105175407324931\r\n:28C:%05d/001\r\n:60F:C991231EUR0,00\r\n",
                                      i / 1000, i / 1000 + 1)
                        .toLatin1();
        }
        text += QString::asprintf(":61:%02d%02d%02d%s%d,%02dNTRFNONREF Payee %d//B%d\r\n:86:Memo %d\r\n", year, month, day,
                                  i % 3 ? "D" : "C", 1 + i % 2000, i % 100, i % 500, i, i)
                    .toLatin1();
    }
    if (records > 0)
        text += ":62F:C231231EUR0,00\r\n-}\r\n";
    return text;
}

} // namespace bench_import

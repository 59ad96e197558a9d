#pragma once
// Proposes, for one raw payee name of a file or a bank feed, the name of an
// existing payee that the raw name contains, or the leading words it shares
// with other names when only trailing numbers (store, card or terminal
// numbers) differ: AMAZON MKTPLACE 4821 and AMAZON MKTPLACE 9007 share
// AMAZON MKTPLACE. The import wizard's payee page and the import of
// downloaded bank transactions ask it; the importers do not.
//
// Words are the pieces of a text between blanks (U+0020), empty pieces
// dropped; a digit word consists of decimal digits, "#", "." and "," only
// (the empty text counts as one). A name that is absent is a null QString.
// The answers depend on the arguments only; every operation may be called
// from any thread (the common part among names runs under the detector's lock).
#include <QString>
#include <QStringList>
#include <limits>
#include <mutex>
#include <optional>

class SimilarPayeesDetector {
public:
    static constexpr qint64 NSNotFound = std::numeric_limits<qint64>::max();

    // The process-wide detector, made on first use.
    static SimilarPayeesDetector& sharedInstance();

    // The proposal for raw name N among the file's names and the existing names, or nothing.
    std::optional<QString> nilOrCommonPartOfPayeeName(const QString& payeeName, const QStringList& andPayeeNamesFromFile,
                                                      const QStringList& fromDB);
    // The proposal, or N itself when there is none.
    QString theSamePayeeNameOrCommonPartOfPayeeName(const QString& payeeName, const QStringList& andPayeeNamesFromFile,
                                                    const QStringList& fromDB);

    // The steps, offered for callers and tests.
    std::optional<QString> commonPartAmongPayeeNamesFromFile(const QStringList& fileNames, const QStringList& fromDB,
                                                             const QString& forCurrentPayeeName);
    std::optional<QString> commonPartOfPayeeNameAmongFirstPayeeName(const QString& first, const QString& andSecondPayeeName) const;
    bool thereIsDigitSubstringAfterNonDigitSubstringInFirstPayeeName(const QString& first, const QString& andSecondPayeeName) const;
    QString commonPartOfPayeeNameInFirstPayeeName(const QString& first, const QString& andSecondPayeeName,
                                                  bool withoutDigitSubstringsAfterNonDigitSubstring) const;
    bool thereIsDigitSubstringAfterLastNondigitSubstringInCommonPartOfPayeeName(const QString& commonPart, const QString& inFirstPayeeName,
                                                                              const QString& andSecondPayeeName) const;
    qint64 indexOfFirstDigitSubstringAfterLastNonDigitSubstringInString(const QString& text) const;
    std::optional<QString> stringFormedFromFirstSeparatedBySpaceSubstringsCount(qint64 count, const QString& ofString) const;
    QString commonPartOfPayeeNameWithoutAllDigitSubstringsFromLastNonDigitSubstring(const QString& text) const;
    static QStringList arrayOfPayeeNamesAmongArray(const QStringList& names, const QString& withoutSpecifiedPayeeName);
    static std::optional<QStringList> componentsOfString(const QString& text, const QString& separatedByString);
    static QStringList stringsExcludingSpaces(const QStringList& texts);
    bool isDigitString(const QString& text) const;

private:
    SimilarPayeesDetector() = default;
    // The common part once the names are sorted and folded; names equal to
    // *passedOver (when given) count as absent, as if the lists were
    // filtered first.
    std::optional<QString> commonPartAmong(const QStringList& fileNames, const QStringList& dbNames, const QString& name,
                                           const QString* passedOver = nullptr);

    std::mutex m_lock;
};

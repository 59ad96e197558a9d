/*
 * Stamps six check letters into a login name, at places and with letters that depend on a draw r
 * and on the digits of a public address. The configured scheme is parsed and bounds-checked anew
 * on each use, and markedName then indexes by its numbers, checking only the name's length and r
 * itself. The asynchronous entry fetches the address on a pool thread and hands back to the main
 * thread, where the draw, the marking and the callback run.
 */
#include "core/online/LoginNameMarks.h"

#include "core/foundation/Logging.h"
#include "core/manager/TalloraManager.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThreadPool>

namespace {

struct Scheme {
    QString alphabet;
    QChar marker;
    int modulus = 0, posA = 0, baseB = 0, indexB = 0, baseC = 0, posD = 0, posE = 0, digitsModulus = 0, factor = 0;
    QString defaultDigits;
};

std::optional<Scheme> scheme()
{
    const auto text = platform::configurationValue(QStringLiteral("OnlineBankingLoginNameMarks"));
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
    Scheme s;
    s.alphabet = o.value(QStringLiteral("alphabet")).toString();
    const QString marker = o.value(QStringLiteral("marker")).toString();
    // A missing number reads as -1, which the checks below turn away, so an incomplete scheme
    // counts as not configured.
    auto n = [&](const char* k) { return o.value(QLatin1String(k)).toInt(-1); };
    s.modulus = n("modulus");
    s.posA = n("posA");
    s.baseB = n("baseB");
    s.indexB = n("indexB");
    s.baseC = n("baseC");
    s.posD = n("posD");
    s.posE = n("posE");
    s.digitsModulus = n("digitsModulus");
    s.factor = n("factor");
    s.defaultDigits = o.value(QStringLiteral("defaultDigits")).toString();

    // The alphabet is a permutation of a-z; the marker one letter.
    QSet<QChar> letters(s.alphabet.begin(), s.alphabet.end());
    if (s.alphabet.size() != 26 || letters.size() != 26 || marker.size() != 1 || !marker.at(0).isLower())
        return std::nullopt;
    for (QChar c : s.alphabet) {
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return std::nullopt;
    }
    s.marker = marker.at(0);
    if (s.modulus < 1 || s.digitsModulus < 1 || s.factor < 0 || s.defaultDigits.size() != 4)
        return std::nullopt;
    // Each r that can be drawn is tried, since three of the places move with it. With posA 20 and
    // baseB 18, r = 2 would put two marks on place 20, so the whole scheme is refused. As b can be
    // 9, 25 - r - 9 also caps r at 16.
    for (int r = 0; r < s.modulus; ++r) {
        const QList<int> positions = {s.posA, s.baseB + r, s.baseC + r, r, s.posD, s.posE};
        QSet<int> seen;
        for (int p : positions) {
            if (p < 0 || p >= 32 || seen.contains(p))
                return std::nullopt;
            seen.insert(p);
        }
        // Indices: r, indexB - r, b (0-9), 25 - r - b, (S mod m) * factor + r.
        if (s.indexB - r < 0 || s.indexB - r > 25 || 25 - r - 9 < 0 || (s.digitsModulus - 1) * s.factor + r > 25 || r > 25)
            return std::nullopt;
    }
    return s;
}

} // namespace

namespace login_marks {

bool isConfigured()
{
    return scheme().has_value();
}

std::optional<QString> markedName(const QString& name, int r, const std::optional<QString>& ipAddress)
{
    const auto s = scheme();
    if (!s || name.size() < 32 || r < 0 || r >= s->modulus)
        return std::nullopt;
    QString out = name;
    // This letter alone gives r back to a reader who has the alphabet, as its letters are
    // distinct.
    out[s->posA] = s->alphabet.at(r);
    out[s->baseB + r] = s->alphabet.at(s->indexB - r);
    QString digits;
    int b = 0;
    // Without an address b stays 0; the default digits count only towards the sum.
    if (!ipAddress || ipAddress->isEmpty()) {
        digits = s->defaultDigits;
    } else {
        for (QChar c : *ipAddress) {
            if (c.isDigit() && c.unicode() < 128)
                digits += c;
        }
        b = digits.isEmpty() ? 0 : digits.back().digitValue();
    }
    out[s->baseC + r] = s->alphabet.at(b);
    out[r] = s->marker;
    out[s->posD] = s->alphabet.at(25 - r - b);
    int sum = 0;
    for (QChar c : digits)
        sum += c.digitValue();
    // For the digits 10007, r = 2, digitsModulus 5 and factor 4, 8 mod 5 is 3 and 3 * 4 + 2 picks
    // index 14. An address without a digit leaves r alone as the index.
    const int index = digits.isEmpty() ? r : (sum % s->digitsModulus) * s->factor + r;
    out[s->posE] = s->alphabet.at(index);
    return out;
}

std::optional<QString> verifyUsername(const QString& name, const std::optional<QString>& ipAddress)
{
    const auto s = scheme();
    if (!s)
        return std::nullopt;
    return markedName(name, platform::crypto::randomBelow(s->modulus), ipAddress);
}

IPSource facadeIPSource()
{
    return [] { return TalloraManager::getIP(); };
}

void verifyUsernameAsync(const QString& name, std::function<void(std::optional<QString>)> done, IPSource source)
{
    if (!isConfigured()) {
        logMessage("General", LogLevel::Info, "Login name marks are not configured.");
        platform::performOnMainThread([done] {
            if (done)
                done(std::nullopt);
        });
        return;
    }
    QThreadPool::globalInstance()->start([name, done, source] {
        // An empty source, or one that answers nothing, still leads to a marked name, made from
        // the default digits.
        const std::optional<QString> ip = source ? source() : std::nullopt;
        platform::performOnMainThread([name, done, ip] {
            if (done)
                done(verifyUsername(name, ip));
        });
    });
}

} // namespace login_marks

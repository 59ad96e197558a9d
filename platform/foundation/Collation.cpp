/*
 * Searches text by base letters with ICU collators that are cached per thread and tied to Locale's
 * settings generation. A search takes the primary collator, then tries the cheapest way that gives
 * the same answer: a plain Qt search for printable ASCII under an untailored order, and otherwise
 * an ICU search over normalized copies. When the collator or the normalizers are not to be had,
 * the plain search stands in.
 */
#include "platform/foundation/Collation.h"

#include "platform/foundation/Locale.h"

#include <memory>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>

namespace {

icu::UnicodeString toUnicode(const QString& s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(s.utf16()), static_cast<int32_t>(s.size()));
}

} // namespace

namespace platform {

bool isPrintableAscii(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// The collator stays owned by the thread's cache, so callers must neither delete it nor keep it
// past a settings change. A failed creation leaves null in the slot, and the next call tries again
// because a null collator counts as out of date.
icu::Collator* threadCollator(CollatorKind kind)
{
    struct Cached {
        std::unique_ptr<icu::Collator> collator;
        unsigned generation = ~0u;
    };
    thread_local Cached cache[2];
    Cached& c = cache[kind == CollatorKind::Primary ? 0 : 1];
    const unsigned current = Locale::regionSettingsGeneration();
    if (!c.collator || c.generation != current) {
        UErrorCode status = U_ZERO_ERROR;
        c.collator.reset(icu::Collator::createInstance(Locale::currentICULocale(), status));
        if (U_FAILURE(status))
            c.collator.reset();
        if (c.collator) {
            if (kind == CollatorKind::Primary) {
                c.collator->setStrength(icu::Collator::PRIMARY);
            } else {
                c.collator->setStrength(icu::Collator::SECONDARY);
                // Digit runs then compare as numbers, so "item 2" comes before "item 10".
                c.collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
            }
        }
        c.generation = current;
    }
    return c.collator.get();
}

bool containsIgnoringCaseAndMarks(const QString& text, const QString& pattern)
{
    if (pattern.isEmpty())
        return true;
    if (text.isEmpty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    auto* rbc = dynamic_cast<icu::RuleBasedCollator*>(threadCollator(CollatorKind::Primary));
    // The cast also gives null for a null collator, so both cases end in this fallback, where case
    // is ignored but marks count.
    if (U_FAILURE(status) || !rbc)
        return text.contains(pattern, Qt::CaseInsensitive);
    if (printableAsciiMatchesPlainly() && isPrintableAscii(text) && isPrintableAscii(pattern))
        return text.contains(pattern, Qt::CaseInsensitive);
    const auto search = [&](const icu::Normalizer2* form) {
        UErrorCode st = U_ZERO_ERROR;
        const icu::UnicodeString t = form->normalize(toUnicode(text), st);
        const icu::UnicodeString p = form->normalize(toUnicode(pattern), st);
        // Normalizing can fail, and a string search needs a pattern that is not empty, so both
        // cases count as no match.
        if (U_FAILURE(st) || p.isEmpty())
            return false;
        icu::StringSearch searcher(p, t, rbc, nullptr, st);
        if (U_FAILURE(st))
            return false;
        const int32_t pos = searcher.first(st);
        return U_SUCCESS(st) && pos != USEARCH_DONE;
    };
    // NFD keeps compatibility characters whole while NFKD splits them, for example the ligature
    // U+FB01 into f and i. The second search runs only when the first finds nothing.
    return search(nfd) || search(nfkd);
}

bool printableAsciiMatchesPlainly()
{
    // Printable ASCII under the root order (no tailoring: no contractions,
    // no letters made equal) differs at primary strength by case alone, so
    // a plain search gives the collator's answer; searches over a whole
    // ledger are mostly of this kind. Without a collator the search is the
    // plain one anyway.
    struct Tailoring {
        unsigned generation = ~0u;
        bool none = false;
    };
    thread_local Tailoring tailoring;
    // The answer is worked out once per generation and thread, since it is asked for on each
    // search that gets past the early returns.
    if (tailoring.generation != Locale::regionSettingsGeneration()) {
        tailoring.generation = Locale::regionSettingsGeneration();
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
        auto* rbc = dynamic_cast<icu::RuleBasedCollator*>(threadCollator(CollatorKind::Primary));
        tailoring.none = U_FAILURE(status) || !nfd || !nfkd || !rbc || rbc->getRules().isEmpty();
    }
    return tailoring.none;
}

} // namespace platform

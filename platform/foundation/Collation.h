#pragma once
// Collators in the user's locale, one per thread and kind, made again when
// the user's locale changes. Never hand one to another thread.
#include <QString>
#include <unicode/coll.h>

namespace platform {

enum class CollatorKind {
    // Base letters only: case and marks do not count (searching, matching).
    Primary,
    // Case ignored, marks count, digit runs compared by value (list order).
    NumericSecondary,
};

// The calling thread's collator of that kind, or null when ICU has none.
icu::Collator* threadCollator(CollatorKind kind);

// Whether text contains pattern when neither case nor marks count (the
// primary collator of the calling thread), compared on both canonical
// decompositions and, failing that, on both compatibility decompositions.
// An empty pattern is in every text; an empty text holds no other pattern.
bool containsIgnoringCaseAndMarks(const QString& text, const QString& pattern);

// Whether every character of the text is printable ASCII (0x20 to 0x7e).
bool isPrintableAscii(const QString& text);

// Whether, on the calling thread, containsIgnoringCaseAndMarks of a printable
// ASCII text and pattern (0x20 to 0x7e) is a plain search ignoring ASCII case:
// the locale's primary order has no tailoring of its own.
bool printableAsciiMatchesPlainly();

} // namespace platform

// Writes resources/currencies/currencies_fiat.json from ICU's currency data:
// every ISO 4217 currency in common use (ICU's common, non-deprecated list,
// which keeps recently replaced ones such as HRK for older accounts), with
// its English name, its narrow sign, its fraction digits and the locales
// whose region uses it. Run through scripts/gen-currencies.sh.
#include <unicode/locid.h>
#include <unicode/uloc.h>
#include <unicode/ucurr.h>
#include <unicode/uenum.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The length counts UTF-16 units, not characters or bytes, as ICU reports it.
std::string utf8(const UChar* s, int32_t len)
{
    std::string out;
    icu::UnicodeString(s, len).toUTF8String(out);
    return out;
}

std::string jsonEscape(const std::string& s)
{
    std::string out;
    // Read as unsigned so that the bytes of multi-byte UTF-8 characters, 0x80 and up, do not turn
    // negative and fall under the control-character test; they are copied as they are.
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

// The currency a region uses today, or "" when ICU knows none.
std::string currencyOfRegion(const char* region)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar buf[4] = {0};
    // "und" stands for an undetermined language, so only the region decides: "US" becomes "und_US"
    // and gives USD.
    const std::string loc = std::string("und_") + region;
    const int32_t n = ucurr_forLocale(loc.c_str(), buf, 4, &status);
    // ICU returns the code's length, so anything but three letters counts as no currency. The
    // buffer has room for those and the terminator.
    if (U_FAILURE(status) || n != 3)
        return {};
    return utf8(buf, 3);
}

std::string regionName(const char* region)
{
    icu::UnicodeString name;
    icu::Locale(("und_" + std::string(region)).c_str()).getDisplayCountry(icu::Locale::getEnglish(), name);
    std::string out;
    name.toUTF8String(out);
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.json>\n", argv[0]);
        return 2;
    }

    // Regions by the currency they use, and locales by the same.
    std::map<std::string, std::vector<std::string>> regionsOf;
    // ICU ends this array with a null pointer.
    for (const char* const* r = uloc_getISOCountries(); *r; ++r) {
        const std::string code = currencyOfRegion(*r);
        if (!code.empty())
            regionsOf[code].push_back(*r);
    }
    std::map<std::string, std::vector<std::string>> localesOf;
    for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
        const char* id = uloc_getAvailable(i);
        icu::Locale loc(id);
        // Keeps only plain language_REGION locales: "en_US" passes, while "en" has no region and
        // "sr_Latn_RS" names a script.
        if (!*loc.getCountry() || *loc.getScript() || *loc.getVariant())
            continue;
        const std::string code = currencyOfRegion(loc.getCountry());
        if (!code.empty())
            localesOf[code].push_back(std::string(loc.getLanguage()) + "_" + loc.getCountry());
    }

    UErrorCode status = U_ZERO_ERROR;
    UEnumeration* codes = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
    if (U_FAILURE(status)) {
        std::fprintf(stderr, "ICU has no currency list: %s\n", u_errorName(status));
        return 1;
    }
    std::vector<std::string> all;
    // Each code is copied at once, because the string from uenum_next() is only valid until the
    // next call.
    while (const char* c = uenum_next(codes, nullptr, &status))
        all.emplace_back(c);
    uenum_close(codes);
    // Sorted so that the output does not depend on the order in which ICU lists the codes.
    std::sort(all.begin(), all.end());

    FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "[\n");
    bool first = true;
    for (const std::string& code : all) {
        icu::UnicodeString ucode(code.c_str(), "US-ASCII");
        // The currency functions expect a terminated string. The pointer belongs to ucode, which
        // must live and stay unchanged while it is used.
        const UChar* isoCode = ucode.getTerminatedBuffer();
        // Reset before each call, since ICU functions return without doing anything when handed a
        // status that already holds a failure.
        status = U_ZERO_ERROR;
        const int32_t digits = ucurr_getDefaultFractionDigits(isoCode, &status);
        int32_t len = 0;
        UBool isChoice = false;
        status = U_ZERO_ERROR;
        const UChar* nm = ucurr_getName(isoCode, "en", UCURR_LONG_NAME, &isChoice, &len, &status);
        // When ICU fails to give a name, the code itself stands in for it, as it does for the sign
        // below.
        const std::string desc = U_SUCCESS(status) ? utf8(nm, len) : code;
        status = U_ZERO_ERROR;
        const UChar* sg = ucurr_getName(isoCode, "en", UCURR_NARROW_SYMBOL_NAME, &isChoice, &len, &status);
        const std::string sign = U_SUCCESS(status) ? utf8(sg, len) : code;

        std::string country;
        // A currency that no region uses today gets an empty entry from operator[], and so an
        // empty country text and locale list.
        for (const std::string& r : regionsOf[code])
            country += (country.empty() ? "" : ", ") + regionName(r.c_str());
        std::vector<std::string> locales = localesOf[code];
        std::sort(locales.begin(), locales.end());
        std::string localeIDs;
        for (const std::string& l : locales)
            localeIDs += (localeIDs.empty() ? "" : ",") + l;

        // The separator is written ahead of every entry but the first, which leaves no trailing
        // comma that JSON would reject.
        std::fprintf(out, "%s  {\"currencyCode\": \"%s\", \"currencyDesc\": \"%s\", \"currencyCountry\": \"%s\", "
                          "\"sign\": \"%s\", \"numberOfDigits\": %d, \"localeID\": \"%s\"}",
                     first ? "" : ",\n", code.c_str(), jsonEscape(desc).c_str(), jsonEscape(country).c_str(),
                     jsonEscape(sign).c_str(), digits, localeIDs.c_str());
        first = false;
    }
    std::fprintf(out, "\n]\n");
    // Buffered output may only reach the disk on closing, so a full disk can show up here and must
    // fail the run.
    return std::fclose(out) == 0 ? 0 : 1;
}

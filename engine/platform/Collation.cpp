// Localized standard comparison over ICU collators: one at secondary strength (case and width differences
// ignored, accents kept) and one at identical strength to break its ties, both with numeric ordering. They
// are opened once and cloned into each thread, since a collator must not be used by two threads at once.
#include "engine/platform/Collation.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <climits>
#include <cstring>
#include <memory>

namespace ostrelle {

namespace {

struct CloseCollator {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using Collator = std::unique_ptr<UCollator, CloseCollator>;

// The environment's locale, except that the POSIX locale (what "C" and "POSIX" become in ICU) sorts in code
// point order with capitals first; it stands for no preference, so it uses the root order.
const char* localeForNames() {
    const char* locale = uloc_getDefault();
    char variant[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getVariant(locale, variant, sizeof variant, &status);
    return U_SUCCESS(status) && std::strcmp(variant, "POSIX") == 0 ? "" : locale;
}

Collator open(UColAttributeValue strength) {
    UErrorCode status = U_ZERO_ERROR;
    Collator c(ucol_open(localeForNames(), &status));
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        c.reset(ucol_open("", &status));
    }
    if (U_FAILURE(status)) return nullptr;
    ucol_setAttribute(c.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    ucol_setStrength(c.get(), strength);
    return U_SUCCESS(status) ? std::move(c) : nullptr;
}

struct Collators {
    Collator loose;
    Collator exact;
};

Collator clone(const Collator& prototype) {
    if (!prototype) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    Collator c(ucol_clone(prototype.get(), &status));
    return U_SUCCESS(status) ? std::move(c) : nullptr;
}

const Collators& threadCollators() {
    static const Collators prototypes{open(UCOL_SECONDARY), open(UCOL_IDENTICAL)};
    thread_local const Collators mine{clone(prototypes.loose), clone(prototypes.exact)};
    return mine;
}

int sign(int n) {
    return (n > 0) - (n < 0);
}

int collate(const Collator& c, std::string_view a, std::string_view b) {
    if (!c) return 0;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = ucol_strcollUTF8(c.get(), a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                static_cast<int32_t>(b.size()), &status);
    return U_SUCCESS(status) ? static_cast<int>(r) : 0;
}

}  // namespace

int localizedStandardCompare(std::string_view a, std::string_view b) {
    if (a.size() <= INT32_MAX && b.size() <= INT32_MAX) {
        const Collators& c = threadCollators();
        if (int r = collate(c.loose, a, b)) return sign(r);
        if (int r = collate(c.exact, a, b)) return sign(r);
    }
    return sign(a.compare(b));
}

}  // namespace ostrelle

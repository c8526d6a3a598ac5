/*
 * Wraps ICU regular expressions for Qt strings. compile builds an icu::RegexPattern and keeps it
 * behind the opaque Compiled struct. Each match call makes a fresh matcher and bounds it in one of
 * two ways: by the caller's Budget deadline through ICU's match callback, or, without a budget, by
 * ICU's own time limit. A match stopped either way is reported as TimedOut, apart from NotFound.
 */
#include "scan/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace {

// In matcher steps: on the order of a second.
constexpr int32_t matchTimeLimit = 1000;

icu::UnicodeString aliasOf(const QString& text)
{
    // The read-only aliasing constructor points at the QString's UTF-16 buffer without copying, so
    // `text` must outlive the returned string.
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

} // namespace

struct IcuRegex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

IcuRegex::IcuRegex(std::unique_ptr<Compiled> compiled)
    : compiled(std::move(compiled))
{}

IcuRegex::~IcuRegex() = default;

std::unique_ptr<IcuRegex> IcuRegex::compile(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(aliasOf(text), 0, parseError, status));
    if (U_FAILURE(status) || !pattern) {
        return nullptr;
    }
    return std::unique_ptr<IcuRegex>(new IcuRegex(std::make_unique<Compiled>(Compiled{std::move(pattern)})));
}

IcuRegex::Match IcuRegex::match(const QString& text, const Budget* budget) const
{
    // Once a rule's budget has run out, every later name is TimedOut at once, before a matcher is
    // built.
    if (budget && budget->isExhausted()) {
        return Match::TimedOut;
    }
    const icu::UnicodeString input = aliasOf(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        return Match::NotFound;
    }
    if (budget) {
        // ICU asks now and then, as the match runs, whether to go on.
        matcher->setMatchCallback(
            [](const void* context, int32_t /*steps*/) -> UBool {
                return !static_cast<const Budget*>(context)->isExhausted();
            },
            budget, status);
    } else {
        matcher->setTimeLimit(matchTimeLimit, status);
    }
    const bool found = matcher->find(status);
    // A stopped match also leaves `found` false, so the status must be checked first or a time-out
    // would read as NotFound.
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STOPPED_BY_CALLER) {
        return Match::TimedOut;
    }
    return U_SUCCESS(status) && found ? Match::Found : Match::NotFound;
}

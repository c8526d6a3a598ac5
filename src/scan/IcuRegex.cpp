#include "scan/IcuRegex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace {

// In matcher steps: on the order of a second.
constexpr int32_t matchTimeLimit = 1000;

icu::UnicodeString aliasOf(const QString& text)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

} // namespace

IcuRegex::IcuRegex(std::unique_ptr<icu::RegexPattern> pattern)
    : pattern(std::move(pattern))
{}

IcuRegex::~IcuRegex() = default;

std::unique_ptr<IcuRegex> IcuRegex::compile(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(aliasOf(text), 0, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        return nullptr;
    }
    return std::unique_ptr<IcuRegex>(new IcuRegex(std::move(compiled)));
}

bool IcuRegex::matches(const QString& text) const
{
    const icu::UnicodeString input = aliasOf(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher) {
        return false;
    }
    matcher->setTimeLimit(matchTimeLimit, status);
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

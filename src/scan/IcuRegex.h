#pragma once

#include <QString>

#include <memory>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

// A regular expression in ICU syntax, compiled with no options (case-sensitive).
class IcuRegex {
public:
    // Nothing when the pattern does not compile.
    static std::unique_ptr<IcuRegex> compile(const QString& pattern);
    ~IcuRegex();

    // True when the pattern matches anywhere in `text`. A match that runs past the engine's time
    // limit (a pathological pattern on a hostile name) counts as no match.
    bool matches(const QString& text) const;

private:
    explicit IcuRegex(std::unique_ptr<icu::RegexPattern> pattern);
    std::unique_ptr<icu::RegexPattern> pattern;
};

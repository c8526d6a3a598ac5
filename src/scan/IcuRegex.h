#pragma once

#include <QString>

#include <memory>

// A regular expression in ICU syntax, compiled with no options (case-sensitive).
class IcuRegex {
public:
    enum class Match { Found, NotFound, TimedOut };

    // Nothing when the pattern does not compile.
    static std::unique_ptr<IcuRegex> compile(const QString& pattern);
    ~IcuRegex();
    IcuRegex(const IcuRegex&) = delete;
    IcuRegex& operator=(const IcuRegex&) = delete;

    // Whether the pattern matches anywhere in `text`. A match that runs past the engine's time
    // limit (a pathological pattern on a hostile name) is TimedOut, never a quiet "no".
    Match match(const QString& text) const;
    bool matches(const QString& text) const { return match(text) == Match::Found; }

private:
    struct Compiled;
    explicit IcuRegex(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> compiled;
};

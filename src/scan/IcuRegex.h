#pragma once

#include <QDeadlineTimer>
#include <QString>

#include <chrono>
#include <memory>

// A regular expression in ICU syntax, compiled with no options (case-sensitive).
class IcuRegex {
public:
    enum class Match { Found, NotFound, TimedOut };

    // The time one rule may spend matching its pattern over all the names it looks at. Matching
    // is what a hostile name can make slow (catastrophic backtracking); reading files is not
    // counted.
    class Budget {
    public:
        // What one rule item's patterns may take in all.
        static constexpr std::chrono::milliseconds defaultTotal = std::chrono::seconds(2);
        explicit Budget(std::chrono::milliseconds total = defaultTotal)
            : deadline(total)
        {}
        bool isExhausted() const { return deadline.hasExpired(); }

    private:
        friend class IcuRegex;
        QDeadlineTimer deadline;
    };

    // Nothing when the pattern does not compile.
    static std::unique_ptr<IcuRegex> compile(const QString& pattern);
    ~IcuRegex();
    IcuRegex(const IcuRegex&) = delete;
    IcuRegex& operator=(const IcuRegex&) = delete;

    // Whether the pattern matches anywhere in `text`. A match stopped by the budget (or, without
    // one, by a limit of about a second) is TimedOut, never a quiet "no".
    Match match(const QString& text, const Budget* budget = nullptr) const;
    bool matches(const QString& text) const { return match(text) == Match::Found; }

private:
    struct Compiled;
    explicit IcuRegex(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> compiled;
};

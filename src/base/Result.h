#pragma once

#include <QString>

#include <utility>

// The outcome of a step that changes stored state: success, or a failure and the reason in words
// a user can act on.
class [[nodiscard]] Result {
public:
    static Result success() { return Result(true, QString()); }
    static Result failure(QString reason) { return Result(false, std::move(reason)); }

    bool ok() const { return succeeded; }
    explicit operator bool() const { return succeeded; }
    const QString& reason() const { return problem; }

private:
    Result(bool succeeded, QString reason)
        : succeeded(succeeded)
        , problem(std::move(reason))
    {}
    bool succeeded;
    QString problem;
};

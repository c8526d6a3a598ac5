#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>

// The application's own SQLite database (the quarantine's entries, the allow-list and the scan
// history): one file that the window and the command line may use at the same time. It is
// opened in WAL mode with a busy time-out, and its schema carries a version (SQLite's user_version) that each
// migration raises by one. A connection belongs to the thread that opened it.
class ApplicationDatabase {
public:
    // The schema this build writes.
    static constexpr int schemaVersion = 4;

    // Opens `file` (creating it and its folder, and migrating an older schema); nothing, and why
    // in `problem`, when it cannot be opened, is not a database, or was written by a newer build.
    static std::unique_ptr<ApplicationDatabase> open(const QString& file, QString* problem);
    // Opens `file` into `held` unless it holds a connection already: what the allow-list and the
    // history do before each use. `keeps` names what it would keep, for the problem of a missing
    // data folder ("the history").
    static bool openOnce(std::unique_ptr<ApplicationDatabase>& held, const QString& file, const QString& keeps,
                         QString* problem);
    // The database's file in the application data folder `dataFolder` ("" when there is none).
    static QString fileIn(const QString& dataFolder);
    ~ApplicationDatabase();
    ApplicationDatabase(const ApplicationDatabase&) = delete;
    ApplicationDatabase& operator=(const ApplicationDatabase&) = delete;

    QSqlDatabase connection() const;
    const QString& file() const { return path; }

private:
    ApplicationDatabase(QString path, QString connectionName);
    bool migrate(QString* problem);

    QString path;
    QString connectionName;
};

/*
 * Opens the application's SQLite file for one account. It creates the folder and the file with
 * owner-only permissions, registers a uniquely named Qt connection, and turns on WAL and foreign
 * keys. Then it raises the schema one version at a time, starting from SQLite's user_version.
 * openOnce is the lazy entry that the allow-list and the history go through before each use. Each
 * object owns its named connection, and its destructor closes and unregisters it. Each version
 * runs in its own transaction, so an interrupted upgrade leaves the file at the last version it
 * fully reached.
 */
#include "appdata/ApplicationDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Numbers the Qt connection names. Qt keeps named connections in one process-wide registry, so
// each open needs a distinct name, and the counter is atomic because databases may be opened from
// several threads.
std::atomic<quint64> nextConnection{0};

// Each migration takes the schema from its index to the next version.
const QList<QStringList>& migrations()
{
    // Index i holds the statements that take version i to i+1, so the list's length must equal
    // schemaVersion. An entry that is edited later never reruns on a file already past it, so a
    // new version means appending one entry and raising schemaVersion.
    static const QList<QStringList> steps{
        // 0 -> 1: the quarantine.
        {uR"(CREATE TABLE quarantine (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                path TEXT NOT NULL,
                root TEXT NOT NULL,
                threat TEXT NOT NULL,
                scan TEXT NOT NULL,
                quarantined TEXT NOT NULL,
                size INTEGER NOT NULL,
                sha256 TEXT NOT NULL,
                owner INTEGER NOT NULL,
                mode INTEGER NOT NULL,
                archive TEXT NOT NULL UNIQUE,
                secret TEXT NOT NULL))"_s},
        // 1 -> 2: the allow-list.
        {uR"(CREATE TABLE allowed (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                path TEXT NOT NULL,
                root TEXT NOT NULL,
                threat TEXT NOT NULL,
                sha256 TEXT NOT NULL,
                added TEXT NOT NULL,
                UNIQUE (root, path, threat)))"_s},
        // 2 -> 3: the scan history.
        {uR"(CREATE TABLE scans (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                kind TEXT NOT NULL,
                target TEXT NOT NULL,
                root TEXT NOT NULL,
                started TEXT NOT NULL,
                ended TEXT NOT NULL,
                ran TEXT NOT NULL,
                complete INTEGER NOT NULL,
                result TEXT NOT NULL,
                exit_status INTEGER NOT NULL,
                refused INTEGER NOT NULL,
                unreadable INTEGER NOT NULL,
                scheduled INTEGER NOT NULL DEFAULT 0))"_s,
         uR"(CREATE TABLE scan_detections (
                scan INTEGER NOT NULL REFERENCES scans(id) ON DELETE CASCADE,
                path TEXT NOT NULL,
                threat TEXT NOT NULL,
                state TEXT NOT NULL,
                new INTEGER NOT NULL))"_s,
         u"CREATE INDEX scan_detections_of_scan ON scan_detections (scan)"_s,
         u"CREATE INDEX scans_of_kind ON scans (kind, root, complete, id)"_s},
        // 3 -> 4: each detection's item on this machine and its identity as scanned, and the
        // threats that remain on disk, kept past the scans that found them.
        {u"ALTER TABLE scan_detections ADD COLUMN item TEXT NOT NULL DEFAULT ''"_s,
         u"ALTER TABLE scan_detections ADD COLUMN identity TEXT NOT NULL DEFAULT ''"_s,
         uR"(CREATE TABLE remaining (
                root TEXT NOT NULL,
                item TEXT NOT NULL,
                threat TEXT NOT NULL,
                identity TEXT NOT NULL,
                scan INTEGER NOT NULL,
                PRIMARY KEY (root, item, threat)))"_s},
    };
    return steps;
}

// Runs one statement with no bound values. On failure it leaves the driver's error text in
// `problem`, which must not be null.
bool run(QSqlDatabase& database, const QString& statement, QString* problem)
{
    QSqlQuery query(database);
    if (!query.exec(statement)) {
        *problem = query.lastError().text();
        return false;
    }
    return true;
}

} // namespace

ApplicationDatabase::ApplicationDatabase(QString path, QString connectionName)
    : path(std::move(path))
    , connectionName(std::move(connectionName))
{}

ApplicationDatabase::~ApplicationDatabase()
{
    {
        // The inner scope drops this handle before removeDatabase, so no QSqlDatabase copy of the
        // name is still alive when it is removed. This also cleans up after an early return in
        // open().
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlDatabase ApplicationDatabase::connection() const
{
    return QSqlDatabase::database(connectionName, false);
}

QString ApplicationDatabase::fileIn(const QString& dataFolder)
{
    // An empty folder gives a null path, which openOnce then refuses as not absolute.
    return dataFolder.isEmpty() ? QString() : dataFolder + u"/quorvex.sqlite"_s;
}

bool ApplicationDatabase::openOnce(std::unique_ptr<ApplicationDatabase>& held, const QString& file,
                                   const QString& keeps, QString* problem)
{
    // A held connection is reused as it is, without checking that `file` still names it.
    if (held) {
        return true;
    }
    // This also catches the empty path from fileIn, so a missing data folder is reported in terms
    // of what would be kept there.
    if (!QDir::isAbsolutePath(file)) {
        *problem = u"there is no application data folder to keep %1 in"_s.arg(keeps);
        return false;
    }
    held = open(file, problem);
    return held != nullptr;
}

std::unique_ptr<ApplicationDatabase> ApplicationDatabase::open(const QString& file, QString* problem)
{
    const QString folder = QFileInfo(file).path();
    if (!QDir().mkpath(folder)) {
        *problem = u"the folder of %1 cannot be created"_s.arg(file);
        return nullptr;
    }
    // What it holds (the history, the allow-list, the quarantine's keys) is this account's alone:
    // the folder 0700 and the database 0600, made so before it holds anything (SQLite gives its
    // journal files the database's mode).
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray nativeFile = QFile::encodeName(file);
    struct stat status {};
    // Only a folder owned by the effective user that grants group or other bits is tightened. A
    // failed chmod is ignored and opening goes on.
    if (::stat(nativeFolder.constData(), &status) == 0 && status.st_uid == ::geteuid() && (status.st_mode & 077) != 0) {
        (void)::chmod(nativeFolder.constData(), 0700);
    }
    // O_EXCL makes a new file exist with mode 0600 before SQLite ever writes to it. If the file is
    // already there, the call fails and the branch below takes over.
    const int created = ::open(nativeFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (created >= 0) {
        ::close(created);
    } else if (::lstat(nativeFile.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
               status.st_uid == ::geteuid() && (status.st_mode & 077) != 0) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            (void)::chmod(QByteArray(nativeFile + suffix).constData(), 0600);
        }
    }
    const QString name = u"quorvex-%1"_s.arg(nextConnection++);
    // The object is made before the connection is added, so any early return below destroys it,
    // which closes and removes the named connection.
    std::unique_ptr<ApplicationDatabase> opened(new ApplicationDatabase(file, name));
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        if (!database.isValid()) {
            *problem = u"the SQLite driver of Qt is missing"_s;
            return nullptr;
        }
        database.setDatabaseName(file);
        // Another program writing waits for us, and we for it, for up to five seconds.
        database.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=5000"_s);
        if (!database.open()) {
            *problem = u"%1 cannot be opened: %2"_s.arg(file, database.lastError().text());
            return nullptr;
        }
        QString why;
        // WAL lets the window and the command line read while the other writes. Foreign keys must
        // be switched on per connection for scan_detections' ON DELETE CASCADE to act when old
        // scans are pruned.
        if (!run(database, u"PRAGMA journal_mode=WAL"_s, &why) || !run(database, u"PRAGMA foreign_keys=ON"_s, &why)) {
            *problem = u"%1 cannot be used: %2"_s.arg(file, why);
            return nullptr;
        }
    }
    if (!opened->migrate(problem)) {
        return nullptr;
    }
    return opened;
}

bool ApplicationDatabase::migrate(QString* problem)
{
    QSqlDatabase database = connection();
    QSqlQuery version(database);
    if (!version.exec(u"PRAGMA user_version"_s) || !version.next()) {
        *problem = u"%1 cannot be used: %2"_s.arg(path, version.lastError().text());
        return false;
    }
    const int current = version.value(0).toInt();
    // A file with a newer schema is refused rather than opened, since this build does not know its
    // tables.
    if (current > schemaVersion) {
        *problem = u"%1 was written by a newer version of Quorvex (schema %2)"_s.arg(path).arg(current);
        return false;
    }
    // Example: a file at version 2 runs migrations().at(2) and then at(3), ending at user_version
    // 4. A new file starts at 0 and runs all four steps.
    for (int step = current; step < schemaVersion; ++step) {
        if (!database.transaction()) {
            *problem = u"%1 cannot be changed: %2"_s.arg(path, database.lastError().text());
            return false;
        }
        QString why;
        bool done = true;
        for (const QString& statement : migrations().at(step)) {
            done = done && run(database, statement, &why);
        }
        // The version is raised inside the same transaction, so a step is applied completely with
        // its new number or not at all. An empty `why` means only the commit failed, so the
        // connection's own error is reported.
        done = done && run(database, u"PRAGMA user_version=%1"_s.arg(step + 1), &why);
        if (!done || !database.commit()) {
            database.rollback();
            *problem = u"%1 cannot be brought to schema %2: %3"_s.arg(path).arg(step + 1).arg(
                why.isEmpty() ? database.lastError().text() : why);
            return false;
        }
    }
    return true;
}

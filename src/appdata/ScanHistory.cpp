/*
 * Stores and reads the scan history in the shared application database: the scans, the detections
 * of each scan, and a remaining table of threats left on disk that outlives the scans. Every
 * public method opens the database lazily through openOnce, so any of them may be the first call,
 * and failures come back as nullopt or false with the reason in `problem`. record writes a scan,
 * its detections and the changes to remaining in one transaction, and prunes old scans in that
 * same transaction. Readers rebuild HistoryScan values through scanOf from one shared column list.
 */
#include "appdata/ScanHistory.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

// A text column never takes NULL: an empty text stays empty.
QVariant text(const QString& value)
{
    // A null QString, such as a default-constructed field, would otherwise bind as NULL and make
    // the insert fail.
    return QVariant(value.isNull() ? u""_s : value);
}

QString timeText(const QDateTime& time)
{
    // Writes UTC ISO text with milliseconds, so stored times compare as strings in time order. The
    // `started < ?` test of the retention delete in record relies on this.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime timeOf(const QVariant& text)
{
    return QDateTime::fromString(text.toString(), Qt::ISODateWithMs);
}

HistoryScan scanOf(const QSqlQuery& row)
{
    // The column positions follow scanColumns exactly: index 12 is the detection-count subquery
    // and 13 is scheduled, so the two must change together.
    HistoryScan scan;
    scan.id = row.value(0).toLongLong();
    scan.kind = row.value(1).toString();
    scan.target = row.value(2).toString();
    scan.root = row.value(3).toString();
    scan.started = timeOf(row.value(4));
    scan.ended = timeOf(row.value(5));
    scan.ran = row.value(6).toString();
    scan.complete = row.value(7).toBool();
    scan.result = row.value(8).toString();
    scan.exitStatus = row.value(9).toInt();
    scan.refused = row.value(10).toInt();
    scan.unreadable = row.value(11).toInt();
    scan.detectionCount = row.value(12).toInt();
    scan.scheduled = row.value(13).toBool();
    return scan;
}

// The count is worked out per scan from scan_detections, so listings get detectionCount without
// reading the detections themselves.
const QString scanColumns = u"s.id, s.kind, s.target, s.root, s.started, s.ended, s.ran, s.complete, s.result, "
                            "s.exit_status, s.refused, s.unreadable, "
                            "(SELECT COUNT(*) FROM scan_detections d WHERE d.scan = s.id), s.scheduled"_s;

} // namespace

bool HistoryDetection::remains() const
{
    // These three states mean the item was left in place. record keeps such detections in
    // remaining and deletes any other state's key from it.
    return state == u"still there"_s || state == u"not removed"_s || state == u"undeletable"_s;
}

ScanHistory::ScanHistory(const QString& dataFolder)
    : databaseFile(ApplicationDatabase::fileIn(dataFolder))
{}

ScanHistory::~ScanHistory() = default;

bool ScanHistory::open(QString* problem)
{
    return ApplicationDatabase::openOnce(database, databaseFile, u"the history"_s, problem);
}

QString ScanHistory::detectionKey(const QString& path, const QString& threat)
{
    // Example: "/a" and "X" give "/a", then U+001F, then "X".
    return path + QChar(0x1f) + threat;
}

std::optional<QSet<QString>> ScanHistory::previousDetections(const QString& kind, const QString& root,
                                                             QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery last(database->connection());
    // Only the newest complete scan of the same kind and root counts, so an incomplete scan is
    // never the baseline.
    last.prepare(u"SELECT id FROM scans WHERE kind = ? AND root = ? AND complete = 1 ORDER BY id DESC LIMIT 1"_s);
    last.addBindValue(kind);
    last.addBindValue(root);
    if (!last.exec()) {
        *problem = last.lastError().text();
        return std::nullopt;
    }
    if (!last.next()) {
        // Clearing `problem` tells the caller that nothing came back because there is no baseline,
        // not because of an error.
        problem->clear();
        return std::nullopt;
    }
    QSqlQuery found(database->connection());
    found.prepare(u"SELECT path, threat FROM scan_detections WHERE scan = ?"_s);
    found.addBindValue(last.value(0));
    if (!found.exec()) {
        *problem = found.lastError().text();
        return std::nullopt;
    }
    QSet<QString> keys;
    while (found.next()) {
        keys.insert(detectionKey(found.value(0).toString(), found.value(1).toString()));
    }
    return keys;
}

bool ScanHistory::record(HistoryScan& scan, QString* problem)
{
    if (!open(problem)) {
        return false;
    }
    QSqlDatabase connection = database->connection();
    // One transaction covers the scan, its detections, the changes to remaining and the pruning,
    // so a failure anywhere leaves the history as it was.
    if (!connection.transaction()) {
        *problem = connection.lastError().text();
        return false;
    }
    // Every failure after the transaction starts goes through here, so the transaction is rolled
    // back on each such path.
    const auto failed = [&](const QSqlQuery& query) {
        *problem = query.lastError().text();
        connection.rollback();
        return false;
    };
    QSqlQuery insert(connection);
    insert.prepare(u"INSERT INTO scans (kind, target, root, started, ended, ran, complete, result, exit_status, "
                   "refused, unreadable, scheduled) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    for (const QVariant& value :
         {text(scan.kind), text(scan.target), text(scan.root), text(timeText(scan.started)),
          text(timeText(scan.ended)), text(scan.ran), QVariant(scan.complete ? 1 : 0), text(scan.result),
          QVariant(scan.exitStatus), QVariant(scan.refused), QVariant(scan.unreadable),
          QVariant(scan.scheduled ? 1 : 0)}) {
        insert.addBindValue(value);
    }
    if (!insert.exec()) {
        return failed(insert);
    }
    // The new id is written back into `scan`, and each detection row and remaining row takes it as
    // its scan.
    scan.id = insert.lastInsertId().toLongLong();
    QSqlQuery detection(connection);
    detection.prepare(u"INSERT INTO scan_detections (scan, path, threat, state, new, item, identity) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?)"_s);
    // What was left where it was remains, past this scan; what went, changed or was allowed no
    // longer does.
    QSqlQuery remains(connection);
    remains.prepare(u"INSERT OR REPLACE INTO remaining (root, item, threat, identity, scan) VALUES (?, ?, ?, ?, ?)"_s);
    QSqlQuery left(connection);
    left.prepare(u"DELETE FROM remaining WHERE root = ? AND item = ? AND threat = ?"_s);
    for (const HistoryDetection& found : std::as_const(scan.detections)) {
        for (const QVariant& value : {QVariant(scan.id), text(found.path), text(found.threat), text(found.state),
                                      QVariant(found.isNew ? 1 : 0), text(found.item),
                                      text(QString::fromLatin1(found.identity))}) {
            detection.addBindValue(value);
        }
        if (!detection.exec()) {
            return failed(detection);
        }
        // A detection without an item is recorded but never touches remaining, whose key includes
        // the item.
        if (found.item.isEmpty()) {
            continue;
        }
        // The same two prepared queries are reused for every detection. A remaining threat is
        // upserted on its key (root, item, threat), which moves it to this scan and its new
        // identity. Any other state deletes that key, so a quarantined item, for example, stops
        // being listed.
        QSqlQuery& change = found.remains() ? remains : left;
        change.addBindValue(text(scan.root));
        change.addBindValue(text(found.item));
        change.addBindValue(text(found.threat));
        // Only the upsert takes identity and scan; the delete binds just the three key values.
        if (found.remains()) {
            change.addBindValue(text(QString::fromLatin1(found.identity)));
            change.addBindValue(scan.id);
        }
        if (!change.exec()) {
            return failed(change);
        }
    }
    // Set from the list that was written, so it matches what the count subquery will later return
    // for this scan.
    scan.detectionCount = static_cast<int>(scan.detections.size());
    // Kept for a year, and never more than the last 10,000 scans.
    QSqlQuery old(connection);
    // Deletes scans started before the cutoff, or at or below the id that sits keptScans rows down
    // from the newest. Example: with ids 1 to 10005, OFFSET 10000 yields id 5, so ids 1 to 5 go
    // and 10000 stay. With 10000 rows or fewer the subquery is NULL and the count test deletes
    // nothing. Detections go with their scans through the cascade; remaining rows stay.
    old.prepare(u"DELETE FROM scans WHERE started < ? OR id <= (SELECT id FROM scans ORDER BY id DESC LIMIT 1 "
                "OFFSET ?)"_s);
    // The cutoff is formatted by timeText too, so the string comparison with started compares like
    // with like.
    old.addBindValue(timeText(QDateTime::currentDateTimeUtc().addDays(-keptDays)));
    old.addBindValue(keptScans);
    if (!old.exec()) {
        return failed(old);
    }
    if (!connection.commit()) {
        *problem = connection.lastError().text();
        connection.rollback();
        return false;
    }
    return true;
}

bool ScanHistory::setState(qint64 id, const QString& path, const QString& state, QString* problem)
{
    if (!open(problem)) {
        return false;
    }
    QSqlQuery update(database->connection());
    // Every detection of the path in that scan changes, whatever its threat. remaining is not
    // touched here; forgetRemaining handles it.
    update.prepare(u"UPDATE scan_detections SET state = ? WHERE scan = ? AND path = ?"_s);
    update.addBindValue(state);
    update.addBindValue(id);
    update.addBindValue(path);
    if (!update.exec()) {
        *problem = update.lastError().text();
        return false;
    }
    return true;
}

std::optional<QList<HistoryScan>> ScanHistory::scans(int limit, QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery query(database->connection());
    query.prepare(u"SELECT %1 FROM scans s ORDER BY s.id DESC LIMIT ?"_s.arg(scanColumns));
    // SQLite treats LIMIT -1 as no limit, which is how a `limit` of 0 or less returns every scan.
    query.addBindValue(limit > 0 ? limit : -1);
    if (!query.exec()) {
        *problem = query.lastError().text();
        return std::nullopt;
    }
    QList<HistoryScan> found;
    while (query.next()) {
        found.append(scanOf(query));
    }
    return found;
}

std::optional<HistoryScan> ScanHistory::scan(qint64 id, QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery query(database->connection());
    query.prepare(u"SELECT %1 FROM scans s WHERE s.id = ?"_s.arg(scanColumns));
    query.addBindValue(id);
    if (!query.exec()) {
        *problem = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next()) {
        *problem = u"there is no scan %1 in the history"_s.arg(id);
        return std::nullopt;
    }
    HistoryScan scan = scanOf(query);
    QSqlQuery detections(database->connection());
    // rowid order is insertion order, so the detections come back in the order record wrote them.
    detections.prepare(
        u"SELECT path, threat, state, new, item, identity FROM scan_detections WHERE scan = ? ORDER BY rowid"_s);
    detections.addBindValue(id);
    if (!detections.exec()) {
        *problem = detections.lastError().text();
        return std::nullopt;
    }
    while (detections.next()) {
        scan.detections.append(HistoryDetection{detections.value(0).toString(), detections.value(1).toString(),
                                                detections.value(2).toString(), detections.value(3).toBool(),
                                                detections.value(4).toString(),
                                                detections.value(5).toString().toLatin1()});
    }
    return scan;
}

std::optional<HistoryScan> ScanHistory::lastScheduled(QString* problem)
{
    // Cleared first, so returning nothing with an empty `problem` means there is no scheduled scan
    // yet.
    problem->clear();
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery query(database->connection());
    query.prepare(u"SELECT %1 FROM scans s WHERE s.scheduled = 1 ORDER BY s.id DESC LIMIT 1"_s.arg(scanColumns));
    if (!query.exec()) {
        *problem = query.lastError().text();
        return std::nullopt;
    }
    return query.next() ? std::optional(scanOf(query)) : std::nullopt;
}

std::optional<qint64> ScanHistory::newestId(QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    // This constructor runs the query at once. COALESCE turns the NULL of an empty table into 0,
    // so a failed next() signals an error and not an empty history.
    QSqlQuery query(u"SELECT COALESCE(MAX(id), 0) FROM scans"_s, database->connection());
    if (!query.next()) {
        *problem = query.lastError().text();
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

std::optional<QList<RemainingThreat>> ScanHistory::remaining(const QString& root, QString* problem)
{
    if (!open(problem)) {
        return std::nullopt;
    }
    QSqlQuery query(database->connection());
    // Sorted by the scan that last found each threat, then by insertion. The INSERT OR REPLACE in
    // record replaces the whole row, so a threat found again moves among the rows of its newer
    // scan.
    query.prepare(u"SELECT item, threat, identity, scan FROM remaining WHERE root = ? ORDER BY scan, rowid"_s);
    query.addBindValue(text(root));
    if (!query.exec()) {
        *problem = query.lastError().text();
        return std::nullopt;
    }
    QList<RemainingThreat> found;
    while (query.next()) {
        found.append(RemainingThreat{query.value(0).toString(), query.value(1).toString(),
                                     query.value(2).toString().toLatin1(), query.value(3).toLongLong()});
    }
    return found;
}

bool ScanHistory::forgetRemaining(const QString& root, const QString& item, const QString& threat, QString* problem)
{
    if (!open(problem)) {
        return false;
    }
    QSqlQuery forget(database->connection());
    // An empty threat widens the delete to every threat of the item, and then only two values are
    // bound.
    forget.prepare(threat.isEmpty() ? u"DELETE FROM remaining WHERE root = ? AND item = ?"_s
                                    : u"DELETE FROM remaining WHERE root = ? AND item = ? AND threat = ?"_s);
    forget.addBindValue(text(root));
    forget.addBindValue(text(item));
    if (!threat.isEmpty()) {
        forget.addBindValue(text(threat));
    }
    if (!forget.exec()) {
        *problem = forget.lastError().text();
        return false;
    }
    return true;
}

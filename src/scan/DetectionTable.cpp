#include "scan/DetectionTable.h"

#include "appdata/AllowList.h"
#include "appdata/ScanHistory.h"
#include "base/FileContent.h"
#include "base/PathText.h"
#include "scan/RuleEvaluator.h"

using namespace Qt::StringLiterals;

DetectionTable::DetectionTable(ScanContext context, std::function<bool()> scanRunning, QObject* parent)
    : QObject(parent)
    , context(std::move(context))
    , scanRunning(std::move(scanRunning))
    , run(std::make_shared<ScanRun>(0, this->context))
{}

DetectionTable::~DetectionTable()
{
    // The removal job reports to this object: it stops between two items and is waited for.
    removalToken.cancel();
    removalThread.cancel();
    removalThread.wait();
}

void DetectionTable::beginScan(std::shared_ptr<ScanRun> scanRun, ScanOutcome::Kind scanKind)
{
    run = std::move(scanRun);
    kind = scanKind;
    rows = QList<ResultRow>();
    items = QList<DetectedItem>();
    itemIndex.clear();
    removeAllPaths = QStringList();
    selected = QStringList();
    undeletable = QStringList();
    fresh.clear();
    scanned.clear();
    removalReport = RemovalReport();
    remainingShown = false;
}

bool DetectionTable::showRemaining(const QList<RemainingItem>& remaining)
{
    if (busy()) {
        return false;
    }
    // A run of its own: the tree of the system they are on, no scan's detections.
    beginScan(std::make_shared<ScanRun>(0, context), kind);
    remainingShown = true;
    for (const RemainingItem& item : remaining) {
        if (item.identity) {
            scanned.insert(itemKey(item.path), *item.identity);
        }
        for (const QString& threat : item.threats) {
            addRow(item.path, threat);
        }
    }
    emit selectionChanged();
    return true;
}

void DetectionTable::showOutcome(const ScanOutcome& outcome)
{
    fresh = outcome.fresh;
    for (const Detection& detection : outcome.detections) {
        const QString key = itemKey(detection.path());
        if (detection.identity && !scanned.contains(key)) {
            scanned.insert(key, *detection.identity);
        }
    }
    for (const Detection& detection : outcome.detections) {
        if (outcome.kind == ScanOutcome::Kind::Quick) {
            addResultRow(detection);
        } else {
            addEngineResultRow(detection);
        }
    }
}

void DetectionTable::addResultRow(const QString& record)
{
    addResultRow(Detection{record, -1, std::nullopt});
}

void DetectionTable::addResultRow(const Detection& detection)
{
    // A record is cut at its first colon unless the list knows where its path ends: a file name
    // may hold a colon, and the row's path is what remove-all deletes.
    addRow(detection.path().replace(u"//"_s, u"/"_s), detection.threatName().replace(u"//"_s, u"/"_s));
}

void DetectionTable::addEngineResultRow(const QString& record)
{
    addEngineResultRow(Detection{record, -1, std::nullopt});
}

void DetectionTable::addEngineResultRow(const Detection& detection)
{
    // Engine records keep their text as it is: no "//" collapsing, the blanks around the name.
    addRow(detection.path(), detection.threatName());
}

void DetectionTable::addRow(const QString& path, const QString& threat)
{
    removeAllPaths.append(path);
    rows.append(ResultRow{path, threat});
    const QString key = itemKey(path);
    const QString name = threat.trimmed();
    if (const auto known = itemIndex.constFind(key); known != itemIndex.cend()) {
        DetectedItem& item = items[*known];
        if (!item.threats.contains(name)) {
            item.threats.append(name);
        }
    } else {
        itemIndex.insert(key, items.size());
        const bool isNew = fresh.contains(ScanHistory::detectionKey(QString(path).replace(u"//"_s, u"/"_s), name));
        items.append(DetectedItem{path, {name}, false, isNew});
    }
    emit rowsChanged();
}

QString DetectionTable::itemKey(const QString& path) const
{
    return RemovalJob::normalised(path, RuleEvaluator(run, nullptr).realHomeFolder()).path;
}

std::optional<SigningIdentity> DetectionTable::signerOf(qsizetype row) const
{
    return row < 0 || row >= items.size() ? std::nullopt : signerOfPath(items.at(row).path);
}

std::optional<SigningIdentity> DetectionTable::signerOfPath(const QString& path) const
{
    const QString onDisk = itemKey(path);
    return run->tree.contains(onDisk) ? CodeSignature::identityOfItem(run->tree, onDisk) : std::nullopt;
}

QString DetectionTable::shownPath(const QString& path) const
{
    return run->tree.contains(path) ? run->tree.systemPath(path) : path;
}

QString DetectionTable::systemRoot() const
{
    return run->tree.root();
}

std::optional<QString> DetectionTable::clickedPath(qsizetype row) const
{
    if (row < 0 || row >= items.size()) {
        return std::nullopt;
    }
    return items.at(row).path;
}

void DetectionTable::selectAll(bool on)
{
    selected.clear();
    if (on) {
        for (const DetectedItem& item : std::as_const(items)) {
            if (!item.allowed) {
                selected.append(item.path);
            }
        }
    }
    emit selectionChanged();
}

qsizetype DetectionTable::remainingThreats() const
{
    return std::count_if(items.cbegin(), items.cend(), [](const DetectedItem& item) { return !item.allowed; });
}

bool DetectionTable::forgetVanished()
{
    if (busy()) {
        return false;
    }
    QSet<QString> gone;
    for (const DetectedItem& item : std::as_const(items)) {
        const QString key = itemKey(item.path);
        if (!run->tree.status(key).exists) {
            gone.insert(key);
        }
    }
    if (gone.isEmpty()) {
        return false;
    }
    dropItems(gone);
    emit rowsChanged();
    emit selectionChanged();
    return true;
}

void DetectionTable::dropItems(const QSet<QString>& gone)
{
    const auto isGone = [&](const QString& path) { return gone.contains(itemKey(path)); };
    items.removeIf([&](const DetectedItem& item) { return isGone(item.path); });
    itemIndex.clear();
    for (qsizetype i = 0; i < items.size(); ++i) {
        itemIndex.insert(itemKey(items.at(i).path), i);
    }
    removeAllPaths.removeIf(isGone);
    selected.removeIf(isGone);
}

bool DetectionTable::isRowSelected(qsizetype row) const
{
    const std::optional<QString> path = clickedPath(row);
    return path && selected.contains(*path);
}

void DetectionTable::tableRowClicked(qsizetype row)
{
    const std::optional<QString> path = clickedPath(row);
    if (!path) {
        return;
    }
    if (selected.contains(*path)) {
        selected.removeAll(*path);
    } else {
        selected.append(*path);
    }
    emit selectionChanged();
}

qsizetype DetectionTable::allowSelected(QString* problem)
{
    if (busy()) {
        *problem = u"Wait until the scan or the removal has ended."_s;
        return 0;
    }
    AllowList list(context.process.applicationDataFolder);
    QSet<QString> allowedPaths;
    QStringList allowedItems;
    bool failed = false;
    for (DetectedItem& item : items) {
        if (item.allowed || !selected.contains(item.path)) {
            continue;
        }
        // What the scan found there: only that item is allowed. Every name it was detected as:
        // the engine and a rule each stay quiet about it.
        const QString key = itemKey(item.path);
        const std::optional<FileIdentity> identity =
            scanned.contains(key) ? std::optional<FileIdentity>(scanned.value(key)) : std::nullopt;
        for (const QString& threat : std::as_const(item.threats)) {
            if (!list.add(run->tree, key, threat, problem, identity)) {
                failed = true;
                break;
            }
        }
        if (failed) {
            break;
        }
        item.allowed = true;
        allowedPaths.insert(key);
        allowedItems.append(item.path);
    }
    // Allowed items stay in view, marked, and leave every removal.
    const auto isAllowed = [&](const QString& path) { return allowedPaths.contains(itemKey(path)); };
    removeAllPaths.removeIf(isAllowed);
    selected.removeIf(isAllowed);
    if (!allowedItems.isEmpty()) {
        emit itemsAllowed(allowedItems);
    }
    emit rowsChanged();
    emit selectionChanged();
    return allowedPaths.size();
}

Result DetectionTable::exportPaths(const QString& destination) const
{
    // Each path as its bytes on disk, so a name in any encoding comes back as it is; a path with a
    // line break or another control character is written as the results show it ("\x0A"), so
    // that no name makes a line of its own.
    // Every line ends with a line break, the last one too.
    QByteArray text;
    for (const QString& path : removeAllPaths) {
        const QString shown = PathText::forText(path);
        text.append(shown == path ? PathText::toNative(path) : shown.toUtf8());
        text.append('\n');
    }
    return FileContent::writeUserFile(destination, text);
}

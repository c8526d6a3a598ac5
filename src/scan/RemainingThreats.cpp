/*
 * Rebuilds the threats still on the scanned system from what the history kept for its root. Each
 * kept threat is checked against the disk and the allow-list as they are now. One whose item is
 * gone, differs from what the scan found, or is now allowed is forgotten in the history. The
 * others are grouped by path, in the order the history gave them.
 */
#include "scan/RemainingThreats.h"

#include "appdata/AllowList.h"
#include "appdata/ScanHistory.h"

#include <QHash>

#include <cerrno>

namespace RemainingThreats {

std::optional<QList<RemainingItem>> recheck(const ScanContext& context, QString* problem)
{
    const QString dataFolder = context.process.applicationDataFolder;
    const QString root = context.locations.root();
    ScanHistory history(dataFolder);
    const std::optional<QList<RemainingThreat>> kept = history.remaining(root, problem);
    if (!kept) {
        return std::nullopt;
    }
    QList<RemainingItem> items;
    if (kept->isEmpty()) {
        return items;
    }
    const ScannedTree tree(root);
    QString unread;
    const AllowMatcher allowed = AllowList(dataFolder).matcher(root, &unread);
    QHash<QString, qsizetype> itemIndex;
    QString unwritten;
    for (const RemainingThreat& threat : *kept) {
        // A kept identity that does not parse leaves nothing to compare, so the item is judged
        // only by whether it is still reachable.
        const std::optional<FileIdentity> scanned = FileIdentity::fromText(threat.identity);
        // A path outside the tree counts as missing: it gets ENOENT below and is forgotten.
        const std::optional<FileIdentity> now = tree.contains(threat.item) ? tree.identity(threat.item) : std::nullopt;
        bool gone = false;
        if (now) {
            gone = scanned && !scanned->stillMatches(*now);
        } else {
            // Gone is gone; a folder that cannot be read now says nothing about what is in it.
            const int error = tree.contains(threat.item) ? tree.status(threat.item).error : ENOENT;
            // Only "no such entry" and "not a folder" mean gone; any other error, such as a
            // refused read, keeps the threat.
            gone = error == ENOENT || error == ENOTDIR;
        }
        if (gone || allowed.allows(tree, threat.item, threat.threat)) {
            (void)history.forgetRemaining(root, threat.item, threat.threat, &unwritten);
            continue;
        }
        // Two threats recorded for one path become one item holding both; the identity comes from
        // the first.
        if (const auto known = itemIndex.constFind(threat.item); known != itemIndex.cend()) {
            items[*known].threats.append(threat.threat);
        } else {
            itemIndex.insert(threat.item, items.size());
            items.append(RemainingItem{threat.item, {threat.threat}, scanned});
        }
    }
    return items;
}

} // namespace RemainingThreats

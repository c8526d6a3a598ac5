#pragma once

#include "platform/FileIdentity.h"
#include "platform/ScanContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One item a scan found and left where it was: every threat it holds, and what the scan found
// there.
struct RemainingItem {
    // On this machine, as removal takes it.
    QString path;
    QStringList threats;
    std::optional<FileIdentity> identity;
};

// The threats that remain on the scanned system, kept with the history past the scans that found
// them (a clean scan of another folder, a restart), each checked again against the disk.
namespace RemainingThreats {

// The threats of the system of `context` that are still there now, in the order found. An item
// that is gone, that is no longer what the scan found, or whose threat was allowed since leaves
// the set for good; one that cannot be reached now stays. Nothing (and why) when the history
// cannot be read.
std::optional<QList<RemainingItem>> recheck(const ScanContext& context, QString* problem);

} // namespace RemainingThreats

#pragma once

#include "appdata/ScanHistory.h"
#include "base/SystemLocations.h"
#include "scan/ScanOutcome.h"

#include <QDateTime>
#include <QString>

// A scan's outcome as the history keeps it: what ran and how it ended, and each detection with
// what became of it (its removal, the allow-list, or still there).
namespace ScanRecording {

// "quick", "full" or "folder".
QString kindName(ScanOutcome::Kind kind);
HistoryScan historyOf(const ScanOutcome& outcome, const SystemLocations& locations, const QDateTime& started,
                      const QDateTime& ended, int exitStatus);
// Records the scan in the history of `dataFolder`; "" when it was kept, else why not (the scan's
// result stands either way).
QString record(const QString& dataFolder, HistoryScan scan);

} // namespace ScanRecording

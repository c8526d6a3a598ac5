#pragma once

#include "base/CancellationToken.h"
#include "scan/EngineOutput.h"

#include <QList>
#include <QString>

#include <functional>

class VerdictCache;

// One scan through the engine service: the target walked inside a confined tree (links listed,
// never followed; at most EngineOutput::folderDepth folders deep; the engine scans' excluded extensions left out), each
// regular file opened here and handed to the engine by descriptor on two connections at once.
// The engine answers by request number, never by name, so no file name can forge a result. What
// it says comes back as the engine output reader's lines. Runs on the calling (worker) thread.
class EngineServiceScan {
public:
    using Sink = std::function<void(const QList<EngineOutput::Line>& lines)>;

    // `treeRoot`: the folder nothing is read outside of; `target`: the file or folder under it;
    // files larger than `sizeLimit` bytes are not handed over (each is named). With `verdicts`,
    // a file kept there as clean is not handed over (it is clean), and each the engine finds
    // clean is kept.
    EngineServiceScan(QString socketPath, QString treeRoot, QString target, qint64 sizeLimit,
                      VerdictCache* verdicts = nullptr);

    // Scans, handing lines to `sink` as answers arrive; "" when every file got an answer, else
    // what went wrong (the engine went away, stopped).
    QString run(const CancellationToken& cancel, const Sink& sink);

    // Whether the engine scans leave `name` out (by its extension, as the engine's own
    // exclusion pattern does).
    static bool isExcluded(const QString& name);
    // The files of the target the scan hands over, in the order it hands them; the folders it
    // could not read, and the files too deep for it, into the lists given.
    QStringList filesToScan(const CancellationToken& cancel, QStringList* unreadable,
                            QStringList* tooDeep = nullptr) const;

private:
    QString socketPath;
    QString treeRoot;
    QString target;
    qint64 sizeLimit;
    VerdictCache* verdicts;
};

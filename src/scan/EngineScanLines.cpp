// What the engine says, line by line, and how its step ends.
#include "scan/EngineScan.h"

using namespace Qt::StringLiterals;

void EngineScan::handleLine(const EngineOutput::Line& line)
{
    ++processed;
    if (line.kind != EngineOutput::Kind::Other) {
        ++itemLines;
    }
    progress.linesRead = processed;
    if (filesAreCounted) {
        progress.progressValue = static_cast<double>(processed);
        const auto maximum = static_cast<qint32>(progress.progressMaximum);
        if (maximum != 0) {
            const double percent = static_cast<double>(processed) / maximum * 100.0;
            if (percent < 99.99) {
                progress.percent = percent;
            }
        }
    }
    switch (line.kind) {
    case EngineOutput::Kind::Clean:
        progress.phase = ScanProgress::Phase::Scanning;
        // Said as the scanned system names it.
        progress.scannedPath = run->tree.contains(line.path) ? run->tree.systemPath(line.path) : line.path;
        run->problems.addLocationRead();
        break;
    case EngineOutput::Kind::Detection:
        ++engineDetections;
        run->detections.appendRecord(line.record, line.path.size(), run->tree.identity(line.path));
        run->problems.addLocationRead();
        break;
    case EngineOutput::Kind::Skipped:
        run->problems.addLocationRead();
        break;
    case EngineOutput::Kind::Unreadable:
        ++unreadableLines;
        run->problems.addUnreadable(line.path);
        break;
    case EngineOutput::Kind::TooLarge:
    case EngineOutput::Kind::TooDeep:
    case EngineOutput::Kind::TimedOut:
        // Not read whole: named, never clean.
        ++limitLines;
        if (line.kind == EngineOutput::Kind::TooLarge) {
            run->problems.addTooLarge(line.path);
        } else if (line.kind == EngineOutput::Kind::TooDeep) {
            run->problems.addTooDeep(line.path);
        } else {
            run->problems.addTimedOut(u"the engine on "_s + line.path);
        }
        break;
    case EngineOutput::Kind::Refused:
        ++refusedDetections;
        break;
    case EngineOutput::Kind::Other:
        break;
    }
}

void EngineScan::engineEnded(int exitCode, const QString& problem)
{
    if (!active || !reader) {
        return;
    }
    for (const EngineOutput::Line& line : reader->finish()) {
        handleLine(line);
    }
    engineDone = true;
    // An engine that could not start, or failed without a word about any item of the target, did
    // not scan. One that failed after it named some (killed, "scan aborted") leaves what it found,
    // and the scan failed. Only a status the unreadable items it named explain, with nothing said
    // on standard error, is no failure: those items are named.
    const bool explained = exitCode == 2 && unreadableLines > 0 && engineIsProcess && engine && engine->saidNothing();
    if (!problem.isEmpty() && itemLines == 0) {
        engineProblem = problem;
        engineNotStarted = exitCode == EngineProcess::notStarted;
    } else if (!problem.isEmpty() && !explained) {
        engineFailure = u"The scan engine failed after %1 of its files: %2"_s.arg(itemLines).arg(problem);
    }
    if (reader->hasOverflowed()) {
        engineProblem = u"the engine wrote a line longer than %1 MB; its output cannot be read"_s.arg(
            EngineOutput::maximumLineLength >> 20);
    } else if (exitCode == 1 && engineDetections == 0 && limitLines == 0 && engineProblem.isEmpty()) {
        // The engine says it found something, yet no line names a file that can be shown (or
        // removed): that is never "clean".
        engineProblem = refusedDetections > 0
                            ? u"the engine reported a detection that names no file inside %1"_s.arg(scannedTarget)
                            : u"the engine reported a detection without naming it"_s;
    }
    finishWhenBothDone();
}

void EngineScan::finishWhenBothDone()
{
    if (!active || !engineDone || doneReported || (engineIsProcess && !countDone)) {
        return;
    }
    doneReported = true;
    if (engineIsProcess) {
        // Never given to the engine process: not scanned, and named so.
        for (const QString& path : std::as_const(unsplittable)) {
            run->problems.addUnreadable(path);
        }
        // Left out by its walk, which says nothing of them.
        for (const QString& path : std::as_const(deeperThanEngine)) {
            run->problems.addTooDeep(path);
        }
    }
    emit done();
}

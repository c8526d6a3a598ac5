/*
 * Turns one scan's gathered results into a verdict and the texts and exit status built on it.
 * verdict() ranks the cases: an error beats a stop, a stop beats detections, detections beat a
 * failed pass or an empty scan, and only then does the unscanned test choose between incomplete
 * and clean. exitStatus and summaryOfFindings both switch on verdict(), so changing that ranking
 * moves every text and exit code together. unscannedKinds is one shared table that
 * somethingUnscanned and unscannedParts walk through member pointers, so a new way of being
 * unscanned is added in one place. removalMessage is static and reads only the report and the
 * counts it is given.
 */
#include "scan/ScanOutcome.h"

#include "scan/EngineOutput.h"

#include "base/PathText.h"
#include "appdata/ScanHistory.h"
#include "base/ExitStatus.h"

#include <QDir>
#include <QSet>

using namespace Qt::StringLiterals;

bool ScanOutcome::nothingScanned() const
{
    // True only when nothing failed outright, stopped, was found, allowed or read, and refused or
    // unreadable holds something. For example, refused = {"/A"} with everything else empty gives
    // true, but all lists empty with zero reads gives false.
    return error.isEmpty() && !stopped && detections.isEmpty() && allowed.isEmpty() && locationsRead == 0 &&
           !(refused.isEmpty() && unreadable.isEmpty());
}

const QList<ScanOutcome::Unscanned>& ScanOutcome::unscannedKinds()
{
    // Built once on the first call. The tooDeep warning gets its %2 replaced by
    // EngineOutput::folderDepth here, so only %1 is left for the path.
    static const QList<Unscanned> kinds{
        {&ScanOutcome::unreadable, u"unreadable"_s, u"1 item could not be read"_s, u"%1 items could not be read"_s,
         u"could not be read"_s, u"could not read %1"_s},
        {&ScanOutcome::timedOut, u"timedOut"_s, u"1 search ran out of time"_s, u"%1 searches ran out of time"_s,
         u"ran out of time"_s, u"a search ran out of time and may have missed a match: %1"_s},
        {&ScanOutcome::ruleErrors, u"ruleErrors"_s, u"1 search failed"_s, u"%1 searches failed"_s,
         u"the search failed"_s, u"a search failed and may have missed a match: %1"_s},
        {&ScanOutcome::tooLarge, u"tooLarge"_s, u"1 file was larger than the engine reads"_s,
         u"%1 files were larger than the engine reads"_s, u"larger than the engine reads"_s,
         u"%1 is larger than the engine reads (see --max-filesize); not scanned"_s},
        {&ScanOutcome::tooDeep, u"tooDeep"_s, u"1 file was deeper than the engine goes"_s,
         u"%1 files were deeper than the engine goes"_s, u"deeper than the engine goes"_s,
         u"%1 is deeper than the engine goes (%2 folders); not scanned"_s.replace(
             u"%2"_s, QString::number(EngineOutput::folderDepth))},
        {&ScanOutcome::tooLargeForYara, u"tooLargeForYara"_s, u"1 file was larger than YARA rules read"_s,
         u"%1 files were larger than YARA rules read"_s, u"larger than YARA rules read"_s,
         u"%1 is larger than YARA rules read (64 MB); only signatures looked at it"_s},
    };
    return kinds;
}

bool ScanOutcome::somethingUnscanned() const
{
    // refused is not in the table, so it is tested on its own; any non-empty list of the table is
    // enough.
    return !refused.isEmpty() || std::any_of(unscannedKinds().cbegin(), unscannedKinds().cend(),
                                             [this](const Unscanned& kind) { return !(this->*kind.items).isEmpty(); });
}

ScanOutcome::Verdict ScanOutcome::verdict() const
{
    // The order of these tests is the ranking: a stopped scan with detections is Stopped, and a
    // scan with an error is Failed whatever it found.
    if (!error.isEmpty()) {
        return Verdict::Failed;
    }
    if (stopped) {
        return Verdict::Stopped;
    }
    if (!detections.isEmpty()) {
        return Verdict::Threats;
    }
    // A failed pass or an empty scan counts only when nothing was detected; with detections the
    // verdict stays Threats.
    if (!rulePassError.isEmpty() || !engineError.isEmpty() || nothingScanned()) {
        return Verdict::Failed;
    }
    return somethingUnscanned() ? Verdict::Incomplete : Verdict::Clean;
}

QString ScanOutcome::verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Clean:
        return u"clean"_s;
    case Verdict::Threats:
        return u"threats"_s;
    case Verdict::Incomplete:
        return u"incomplete"_s;
    case Verdict::Failed:
        return u"failed"_s;
    case Verdict::Stopped:
        return u"stopped"_s;
    }
    // Reached only by a value outside the enum.
    return QString();
}

QString ScanOutcome::failure() const
{
    // A whole-scan error replaces the rest; otherwise both pass failures are kept, e.g. "E; The
    // rules did not run: R", and "" when there are none.
    if (!error.isEmpty()) {
        return error;
    }
    QStringList failures;
    if (!engineError.isEmpty()) {
        failures.append(engineError);
    }
    if (!rulePassError.isEmpty()) {
        failures.append(u"The rules did not run: "_s + rulePassError);
    }
    return failures.join(u"; "_s);
}

bool ScanOutcome::isNew(const QString& path, const QString& threat) const
{
    // The path is collapsed from "//" to "/" and the threat trimmed before the key is built, as
    // the summary does with paths.
    return fresh.contains(ScanHistory::detectionKey(QString(path).replace(u"//"_s, u"/"_s), threat.trimmed()));
}

qsizetype ScanOutcome::remaining() const
{
    // Zero when no removal was asked for; otherwise items left undeletable, not removed, not
    // quarantined or changed since the scan all count.
    if (!removal) {
        return 0;
    }
    return removal->undeletable.size() + removal->notRemoved.size() + removal->notQuarantined.size() +
           removal->changed.size();
}

namespace {

QString itemCount(qsizetype count)
{
    return count == 1 ? u"1 item"_s : u"%1 items"_s.arg(count);
}

// Everything detected is gone: said as it went (into the quarantine, or for good).
std::pair<QString, QString> removedMessage(const RemovalReport& report)
{
    const qsizetype kept = report.quarantined.size();
    // Quarantined items are among the removed ones, so the rest were deleted: removed 5 and
    // quarantined 2 give kept 2, deleted 3, and "Malware was removed".
    const qsizetype deleted = report.removed.size() - kept;
    QString text;
    QString title;
    if (kept > 0 && deleted == 0) {
        title = u"Moved into the quarantine"_s;
        text = itemCount(kept) + u" moved into the quarantine — restore them from Quarantine."_s;
    } else if (kept == 0 && deleted > 0) {
        title = u"Malware was deleted"_s;
        text = itemCount(deleted) + u" deleted for good."_s;
    } else if (kept > 0) {
        title = u"Malware was removed"_s;
        text = itemCount(kept) + u" moved into the quarantine (restore them from Quarantine), "_s + itemCount(deleted) +
               u" deleted for good."_s;
    } else {
        // Neither kind happened: a title only, with text only if something had vanished.
        title = u"Nothing left to remove"_s;
    }
    if (const qsizetype gone = report.vanished.size(); gone > 0) {
        // A space goes in only when there is text before it.
        text += (text.isEmpty() ? QString() : u" "_s) +
                (gone == 1 ? u"1 item was gone already."_s : u"%1 items were gone already."_s.arg(gone));
    }
    return {title, text};
}

} // namespace

std::pair<QString, QString> ScanOutcome::removalMessage(const RemovalReport& report, qsizetype detected,
                                                        qsizetype remaining)
{
    // A failed quarantine with nothing left untried is told first, with the quarantine's problem.
    if (report.notRemoved.isEmpty() && !report.notQuarantined.isEmpty()) {
        const auto count = report.notQuarantined.size();
        const QString items = count == 1 ? u"1 detected item was"_s : u"%1 detected items were"_s.arg(count);
        return {u"Malware was not deleted"_s,
                u"It could not be put into the quarantine (%1), so %2 not removed."_s.arg(report.quarantineProblem, items)};
    }
    // A partial removal: detected 5 and remaining 2 give "Removed 3 of 5; 2 remain."
    if (report.notRemoved.isEmpty() && remaining > 0) {
        // Some were chosen and removed: never said as if everything had gone.
        QString text = u"Removed %1 of %2; %3 %4."_s.arg(detected - remaining)
                           .arg(detected)
                           .arg(remaining)
                           .arg(remaining == 1 ? u"remains"_s : u"remain"_s);
        if (const auto changed = report.changed.size(); changed > 0) {
            text += changed == 1 ? u" 1 item changed since the scan and was left as it is; scan again to check it."_s
                                 : u" %1 items changed since the scan and were left as they are; scan again to check "
                                   "them."_s.arg(changed);
        }
        return {u"Threats remain"_s, text};
    }
    if (report.notRemoved.isEmpty()) {
        return removedMessage(report);
    }
    // Nothing may be called deleted that was never tried.
    const auto count = report.notRemoved.size();
    const QString items = count == 1 ? u"1 detected item was"_s : u"%1 detected items were"_s.arg(count);
    // Untried items come from a refused access or from a stopped removal, each with its own title.
    if (report.refused) {
        return {u"Malware was not deleted"_s,
                u"Access was not granted (%1), so %2 not removed."_s.arg(report.refusal, items)};
    }
    return {u"Removal stopped"_s, u"The removal was stopped: %1 not removed."_s.arg(items)};
}

int ScanOutcome::exitStatus() const
{
    switch (verdict()) {
    case Verdict::Clean:
        return ExitClean;
    case Verdict::Incomplete:
        return ExitIncomplete;
    case Verdict::Stopped:
        return ExitStopped;
    case Verdict::Failed:
        // nothingScanned needs an empty error, so an error, or any failed pass, gives ExitError;
        // only an empty scan with no failure gives ExitNothingScanned.
        return nothingScanned() && rulePassError.isEmpty() && engineError.isEmpty() ? ExitNothingScanned : ExitError;
    case Verdict::Threats:
        break;
    }
    // With threats, a stopped removal outranks how many remain.
    if (removal && removal->stopped) {
        return ExitStopped;
    }
    return remaining() > 0 ? ExitDetectionsRemain : ExitDetections;
}

QString ScanOutcome::summary() const
{
    QString text = summaryOfFindings();
    // After an error or a stop, allowed, rule and user-file notes are left off.
    if (!error.isEmpty() || stopped) {
        return text;
    }
    if (const auto count = allowed.size(); count > 0) {
        text += count == 1 ? u" (1 allowed detection not reported)"_s
                           : u" (%1 allowed detections not reported)"_s.arg(count);
    }
    // Rules that could not be used are counted (and named on their own lines); the user's own
    // rule files are named.
    if (const auto count = invalidRules.size() + unknownRules.size(); count > 0) {
        text += count == 1 ? u" (1 rule could not be used)"_s : u" (%1 rules could not be used)"_s.arg(count);
    }
    // A collection of hundreds of files is counted past the first two (the JSON lists them all).
    if (userRuleFiles.size() > 3) {
        text += u" (with your YARA rules: %1, %2 and %3 more files)"_s.arg(userRuleFiles.at(0), userRuleFiles.at(1))
                    .arg(userRuleFiles.size() - 2);
    } else if (!userRuleFiles.isEmpty()) {
        text += u" (with your YARA rules: %1)"_s.arg(userRuleFiles.join(u", "_s));
    }
    return text;
}

QString ScanOutcome::summaryOfFindings() const
{
    switch (verdict()) {
    case Verdict::Failed:
        // The one-line headline is preferred when there is one.
        if (!error.isEmpty()) {
            return headline.isEmpty() ? error : headline;
        }
        if (!engineError.isEmpty()) {
            return u"No threats found in what the engine read before it failed: "_s + engineHeadline;
        }
        if (!rulePassError.isEmpty()) {
            return u"No threats found by the engine, but the rules did not run: "_s + rulePassHeadline;
        }
        // Nothing was read, so nothing can be called clean.
        return refused.isEmpty() ? u"Nothing was scanned: nothing could be read"_s
                                 : u"Nothing was scanned: access was not granted"_s;
    case Verdict::Stopped:
        return u"Scan stopped"_s;
    case Verdict::Threats: {
        // Items, not records: a file the engine and a rule both name is one.
        QSet<QString> items;
        QSet<QString> freshItems;
        for (const Detection& detection : detections) {
            // Paths are collapsed before counting, so "/a//b" from the engine and "/a/b" from a
            // rule are one item.
            const QString path = QString(detection.path()).replace(u"//"_s, u"/"_s);
            items.insert(path);
            if (isNew(path, detection.threatName())) {
                freshItems.insert(path);
            }
        }
        const auto count = static_cast<unsigned long>(items.size());
        // A folder scan says what it scanned, never the whole Mac.
        QString text = u"We have detected: "_s + QString::number(count) + (count < 2 ? u" virus"_s : u" viruses"_s) +
                       (kind == Kind::Folder ? u" in "_s + PathText::forText(folderName()) : u" hidden into your Mac"_s);
        if (!freshItems.isEmpty()) {
            text += u" (%1 new since the last scan)"_s.arg(freshItems.size());
        }
        return text;
    }
    case Verdict::Incomplete:
        // somethingUnscanned was true, so this list is never empty.
        return u"No threats found in what could be scanned; "_s + unscannedParts();
    case Verdict::Clean:
        break;
    }
    // Only Clean reaches this point.
    if (kind == Kind::Folder) {
        // One folder or file was scanned: say which, never the whole Mac.
        return u"No threats found in "_s + PathText::forText(folderName());
    }
    return u"Your Mac is clean"_s;
}

QString ScanOutcome::folderName() const
{
    // The last non-empty part of the cleaned path: "/Users/x/Docs/" gives "Docs", while "/" gives
    // "" and so the target itself.
    const QString name = QDir::cleanPath(target).section(u'/', -1, -1, QString::SectionSkipEmpty);
    return name.isEmpty() ? target : name;
}

QString ScanOutcome::unscannedParts() const
{
    QStringList parts;
    // Refused folders come first, then the table's kinds in order, all joined with "; ", e.g.
    // "access was not granted to /A; 2 items could not be read".
    if (!refused.isEmpty()) {
        QStringList shown;
        for (const QString& folder : refused) {
            shown.append(PathText::forText(folder));
        }
        parts.append(u"access was not granted to %1"_s.arg(shown.join(u", "_s)));
    }
    const auto count = [&parts](qsizetype number, const QString& one, const QString& many) {
        if (number > 0) {
            parts.append(number == 1 ? one : many.arg(number));
        }
    };
    for (const Unscanned& kind : unscannedKinds()) {
        count((this->*kind.items).size(), kind.one, kind.many);
    }
    return parts.join(u"; "_s);
}

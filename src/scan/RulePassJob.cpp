#include "scan/RulePassJob.h"

#include "base/FileContent.h"
#include "database/DatabaseStore.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

// A user's rule file is text of a few kilobytes; anything past this is no rule file.
constexpr qint64 maximumRuleFileSize = qint64(64) << 20;

} // namespace

RulePassJob::RulePassJob(QList<ThreatEntry> entries, std::shared_ptr<ScanRun> run, ApplicationChecks* applications)
    : entries(std::move(entries))
    , scan(std::move(run))
    , applications(applications)
{}

void RulePassJob::run()
{
    const quint64 id = scan->id;
    emit passStarted(id, entries.size());
    // Every signature of the pass is searched in one read of each file; the rules then ask in turn.
    QList<QByteArray> signatures;
    for (const ThreatEntry& entry : std::as_const(entries)) {
        for (const RuleItem& item : entry.items) {
            const std::optional<QString>& signature =
                item.type == RuleKind::KernelExtensionSignature ? item.path : item.signature;
            const bool searches = item.type == RuleKind::Location || item.type == RuleKind::SignatureInLocation ||
                                  item.type == RuleKind::SignatureInMatchingFolders ||
                                  item.type == RuleKind::EverythingInMatchingFolders ||
                                  item.type == RuleKind::KernelExtensionName ||
                                  item.type == RuleKind::KernelExtensionSignature;
            if (searches && signature && !signature->isEmpty()) {
                signatures.append(signature->toUtf8());
            }
        }
    }
    ContentIndex::Yara yara = compileYara();
    const std::unique_ptr<VerdictCache> verdicts = keptVerdicts(signatures, yara);
    ContentIndex contents(signatures, std::move(yara));
    contents.setVerdicts(verdicts.get());
    RuleEvaluator evaluator(scan, applications, &contents);
    for (ThreatEntry& entry : entries) {
        emit entryStarted(id, entry.name.value_or(QString()));
        for (RuleItem& item : entry.items) {
            if (scan->token.isCancelled()) {
                return;
            }
            item.threatName = entry.name;
            evaluator.scanItem(item);
            emit itemEvaluated(id);
        }
    }
    // The user's own YARA rules looked at every file read: their matches come after the rules'.
    for (const auto& [path, rule] : contents.userMatches()) {
        evaluator.addDetection(path, rule);
    }
    for (const QString& path : contents.tooLargeForYara()) {
        scan->problems.addTooLargeForYara(path);
    }
    for (const QString& path : contents.yaraTimedOut()) {
        scan->problems.addTimedOut(u"YARA rules on "_s + path);
    }
    for (const auto& [path, problem] : contents.failures()) {
        scan->problems.addRuleError(path, problem);
    }
    if (verdicts) {
        // Kept for the next pass; one that cannot be kept reads them again then.
        (void)verdicts->save();
        scan->problems.addFromCache(verdicts->hits());
    }
    // The certificate and bundle checks started by this pass record into the same scan.
    if (applications) {
        applications->waitForApplicationChecks();
    }
    if (!scan->token.isCancelled()) {
        emit passFinished(id);
    }
}

ContentIndex::Yara RulePassJob::compileYara() const
{
    // The rule items' texts first (one source for a text used twice), then the user's files.
    QList<YaraRules::Source> sources;
    ContentIndex::Yara yara;
    for (const ThreatEntry& entry : entries) {
        for (const RuleItem& item : entry.items) {
            if (item.type != RuleKind::Yara || !item.signature || item.signature->trimmed().isEmpty()) {
                continue;
            }
            const QByteArray text = item.signature->toUtf8();
            if (!yara.itemSources.contains(text)) {
                yara.itemSources.insert(text, std::uint32_t(sources.size()));
                sources.append({entry.name.value_or(u"an unnamed entry"_s), text});
            }
        }
    }
    yara.firstUserSource = std::uint32_t(sources.size());
    const QDir folder(DatabaseStore::of(scan->context).yaraFolder());
    QStringList userFiles;
    // Both names the field gives rule files; whatever is there under them (a file that cannot be
    // read, a pipe, a link to nothing) is named, never passed over.
    for (const QString& name :
         folder.entryList({u"*.yar"_s, u"*.yara"_s}, QDir::Files | QDir::System | QDir::Hidden, QDir::Name)) {
        QString unread;
        const std::optional<QByteArray> text = FileContent::readAll(folder.filePath(name), &unread, maximumRuleFileSize);
        if (!text) {
            scan->problems.addInvalidRule(name + u": "_s + unread);
            continue;
        }
        sources.append({name, *text});
        userFiles.append(name);
    }
    if (sources.isEmpty()) {
        return yara;
    }
    yara.fingerprint = YaraRules::keyOf(sources).toLatin1();
    QList<YaraRules::Invalid> invalid;
    // Compiled once for a set of sources, then loaded from the account's cache.
    const QString cache = scan->context.process.cacheFolder;
    yara.rules = YaraRules::compile(sources, &invalid, cache.isEmpty() ? QString() : cache + u"/yara"_s,
                                    YaraRules::defaultCompileBudget, &scan->token);
    for (const YaraRules::Invalid& rule : invalid) {
        scan->problems.addInvalidRule(rule.name + u": "_s + rule.error);
        userFiles.removeOne(rule.name);
    }
    if (yara.rules) {
        for (const QString& name : userFiles) {
            scan->problems.addUserRuleFile(name);
        }
        yara.userRules = !userFiles.isEmpty();
    }
    // The time a file may take, from the budget a rule's patterns get (whole seconds), and more
    // for a large file up to the setting "yaraTimeLimit" (seconds, 60 unless set).
    yara.timeout = std::chrono::duration_cast<std::chrono::seconds>(IcuRegex::Budget::defaultTotal);
    if (const std::optional<int> limit = scan->context.defaults->yaraTimeLimit()) {
        yara.timeLimit = std::chrono::seconds(*limit);
    }
    return yara;
}

std::unique_ptr<VerdictCache> RulePassJob::keptVerdicts(const QList<QByteArray>& signatures,
                                                        const ContentIndex::Yara& yara) const
{
    const QString folder = VerdictCache::folderIn(scan->context.process.cacheFolder);
    if (folder.isEmpty() || !scan->context.defaults->verdictCache()) {
        return nullptr;
    }
    // What judges a file: every signature, and the YARA rules when they compiled (a set that did
    // not, this time, judged nothing).
    QByteArray generation = "rules 1\n" + (yara.rules ? yara.fingerprint : QByteArray("no YARA")) + '\n' +
                            QByteArray::number(yara.sizeLimit) + '\n';
    for (const QByteArray& signature : signatures) {
        generation += QByteArray::number(signature.size()) + ':' + signature + '\n';
    }
    return std::make_unique<VerdictCache>(folder, u"rules"_s, generation);
}

/*
 * Gets the rule bytes, either from a plain document or by decrypting the store's container with
 * the database key. It then parses them on the job's own thread and emits either rulesRead or
 * failed with the scan's id. Parse results arrive only through the receiver, so an empty receiver
 * means the parse failed.
 */
#include "scan/RuleDatabaseJob.h"
#include "database/DatabaseKeys.h"

#include "base/FileContent.h"
#include "database/ContainerReader.h"
#include "database/RuleDocumentParser.h"
#include "database/RuleDocumentReceiver.h"
#include "scan/ScanSession.h"

using namespace Qt::StringLiterals;

RuleDatabaseJob::RuleDatabaseJob(Parameters parameters)
    : parameters(std::move(parameters))
{}

namespace {

// Keeps what the parser delivers.
class EntriesKept : public RuleDocumentReceiver {
public:
    void rulesLoaded(QList<ThreatEntry> delivered) override { entries = std::move(delivered); }
    // Stays unset until the parser delivers; unset is how run() tells a failed parse.
    std::optional<QList<ThreatEntry>> entries;
};

} // namespace

void RuleDatabaseJob::run()
{
    QString problem;
    const std::optional<QByteArray> document = open(problem);
    if (!document) {
        emit failed(parameters.scanId, problem);
        return;
    }
    // Parsed here too: a large document never holds the window's thread.
    EntriesKept kept;
    RuleDocumentParser parser;
    parser.delegate = &kept;
    parser.loadData(document);
    if (kept.entries) {
        emit rulesRead(parameters.scanId, *kept.entries);
    } else {
        // The parser delivered nothing, so its own error text explains why.
        emit failed(parameters.scanId, parser.errorString());
    }
}

std::optional<QByteArray> RuleDatabaseJob::open(QString& problem) const
{
    // A named plain document takes precedence, and databasePath is not read then.
    if (!parameters.rulesDocument.isEmpty()) {
        return FileContent::readAll(parameters.rulesDocument, &problem);
    }
    const QString& path = parameters.databasePath;
    const std::optional<QByteArray> container = FileContent::readAll(path, &problem);
    if (!container) {
        return std::nullopt;
    }
    QString password = DatabaseKeys::ruleDatabase();
    std::optional<RNCryptorError> error;
    std::optional<QByteArray> plain = ContainerReader::decrypt(container, password, &error);
    // The key's characters are overwritten in this string once decryption is done.
    password.fill(QChar(0));
    // Failure is either a reported error or no plaintext; without an error object the reason given
    // is "unknown error".
    if (error || !plain) {
        problem = u"%1 could not be decrypted: %2"_s.arg(path, error ? error->text() : u"unknown error"_s);
        return std::nullopt;
    }
    // Empty plaintext would parse to no rules, so it is reported as a problem rather than as an
    // empty database.
    if (plain->isEmpty()) {
        problem = u"%1 is empty or cut short"_s.arg(path);
        return std::nullopt;
    }
    return plain;
}

#include "scan/RuleDatabaseJob.h"

#include "base/FileContent.h"
#include "database/ContainerReader.h"
#include "scan/ScanSession.h"

using namespace Qt::StringLiterals;

RuleDatabaseJob::RuleDatabaseJob(Parameters parameters)
    : parameters(std::move(parameters))
{}

void RuleDatabaseJob::run()
{
    QString problem;
    if (!parameters.rulesDocument.isEmpty()) {
        if (std::optional<QByteArray> document = FileContent::readAll(parameters.rulesDocument, &problem)) {
            emit opened(parameters.scanId, *document);
        } else {
            emit failed(parameters.scanId, problem);
        }
        return;
    }
    const QString& path = parameters.databasePath;
    const std::optional<QByteArray> container = FileContent::readAll(path, &problem);
    if (!container) {
        emit failed(parameters.scanId, problem);
        return;
    }
    QString password = ScanSession::ruleDatabasePassword();
    std::optional<RNCryptorError> error;
    const std::optional<QByteArray> plain = ContainerReader::decrypt(container, password, &error);
    password.fill(QChar(0));
    if (error || !plain) {
        emit failed(parameters.scanId,
                    u"%1 could not be decrypted: %2"_s.arg(path, error ? error->text() : u"unknown error"_s));
    } else if (plain->isEmpty()) {
        emit failed(parameters.scanId, u"%1 is empty or cut short"_s.arg(path));
    } else {
        emit opened(parameters.scanId, *plain);
    }
}

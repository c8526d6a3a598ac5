#include "cli/ScanCommand.h"

#include "cli/CliIO.h"
#include "scan/ScnAlgos.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

struct ScanOptions {
    QString kind;
    QString rules;
    bool noUpdate = false;
    bool json = false;
};

std::optional<ScanOptions> parse(const QStringList& arguments, QString* problem)
{
    ScanOptions options;
    if (arguments.isEmpty()) {
        *problem = u"scan: which scan? (quick)"_s;
        return std::nullopt;
    }
    options.kind = arguments.first();
    if (options.kind != u"quick"_s) {
        *problem = u"scan: unknown scan '%1'"_s.arg(options.kind);
        return std::nullopt;
    }
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"--rules"_s) {
            if (++i >= arguments.size()) {
                *problem = u"scan: --rules needs a file"_s;
                return std::nullopt;
            }
            options.rules = arguments.at(i);
        } else if (argument == u"--no-update"_s) {
            options.noUpdate = true;
        } else if (argument == u"--json"_s) {
            options.json = true;
        } else {
            *problem = u"scan: unknown option '%1'"_s.arg(argument);
            return std::nullopt;
        }
    }
    return options;
}

QString summaryOf(const ScnAlgos& session)
{
    return session.gasitiVirusi.count() > 0 ? session.display().detectBuyScr : session.display().mesajClean;
}

void printJson(const ScnAlgos& session)
{
    QJsonArray records;
    for (const QString& record : session.gasitiVirusi.snapshot()) {
        records.append(record);
    }
    QJsonArray rows;
    for (const TableInformation& row : session.sursaTabel()) {
        rows.append(QJsonObject{{u"path"_s, row.identifiedFile}, {u"name"_s, row.malwareName}});
    }
    QJsonArray undeletable;
    for (const QString& path : session.nuSters()) {
        undeletable.append(path);
    }
    const QJsonObject result{{u"scan"_s, u"quick"_s},
                             {u"records"_s, records},
                             {u"rows"_s, rows},
                             {u"summary"_s, summaryOf(session)},
                             {u"undeletable"_s, undeletable}};
    CliIO::out(QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Indented)));
}

void printRows(const ScnAlgos& session)
{
    for (const TableInformation& row : session.sursaTabel()) {
        CliIO::out(row.identifiedFile + u'\t' + row.malwareName + u'\n');
    }
    CliIO::out(summaryOf(session) + u'\n');
}

} // namespace

QString ScanCommand::usage() const
{
    return u"scan quick [--rules FILE.xml] [--no-update] [--json]"_s;
}

int ScanCommand::execute(const QStringList& arguments)
{
    QString problem;
    const std::optional<ScanOptions> options = parse(arguments, &problem);
    if (!options) {
        CliIO::err(u"quorvex-cli: "_s + problem + u"\nusage: quorvex-cli [global options] "_s + usage() +
                   u'\n');
        return ExitError;
    }

    ScnAlgos session;
    session.setRulesDocument(options->rules);
    session.setPreScanCheckEnabled(!options->noUpdate);

    const bool showProgress = CliIO::stderrIsTerminal();
    QString shownProgress;
    QObject::connect(&session, &ScnAlgos::displayChanged, &session, [&] {
        const ScanDisplay& display = session.display();
        if (!showProgress || display.buttonsEnabled) {
            return;
        }
        const QString line = u"\r%1  %2  detections: %3"_s.arg(display.mesajScanare, display.progressPercent,
                                                               display.detectati);
        if (line != shownProgress) {
            shownProgress = line;
            CliIO::err(line);
        }
    });
    QObject::connect(&session, &ScnAlgos::scanEnded, &session, [] { QCoreApplication::exit(0); });
    QTimer::singleShot(0, &session, [&session] { session.scanareRapida(); });
    QCoreApplication::exec();

    if (!shownProgress.isEmpty()) {
        CliIO::err(u"\r"_s + QString(shownProgress.size(), u' ') + u'\r');
    }
    if (!session.display().scanError.isEmpty()) {
        CliIO::err(u"quorvex-cli: "_s + session.display().scanError + u'\n');
        return ExitError;
    }
    if (options->json) {
        printJson(session);
    } else {
        printRows(session);
    }
    return session.gasitiVirusi.count() > 0 ? ExitDetections : ExitClean;
}

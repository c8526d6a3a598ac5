// Opening the rule database and handing it to the loader.
#include "scan/ScanSession.h"

#include "database/DatabaseStore.h"
#include "scan/RuleDatabaseJob.h"

using namespace Qt::StringLiterals;

namespace {

QString lettersAt(std::initializer_list<int> indexes)
{
    static const QStringList table{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"i"_s,
                                   u"j"_s, u"k"_s, u"l"_s, u"m"_s, u"n"_s, u"o"_s, u"p"_s, u"q"_s, u"r"_s,
                                   u"s"_s, u"t"_s, u"u"_s, u"v"_s, u"w"_s, u"x"_s, u"y"_s, u"z"_s};
    QString word;
    for (const int index : indexes) {
        word += table.at(index);
    }
    return word;
}

} // namespace

QString ScanSession::passwordPartOne()
{
    return lettersAt({16, 21, 23});
}

QString ScanSession::passwordPartTwo()
{
    return lettersAt({3, 1, 17});
}

QString ScanSession::passwordStem()
{
    return passwordPartOne() + passwordPartTwo();
}

QString ScanSession::ruleDatabasePassword()
{
    return passwordStem() + u'.' + u"Varo"_s;
}

bool ScanSession::openRuleDatabase(QObject* /*sender*/)
{
    const std::shared_ptr<ScanRun> scan = run;
    auto job = std::make_shared<RuleDatabaseJob>(
        RuleDatabaseJob::Parameters{scan->id, rulesDocument, DatabaseStore::malwareDatabase()});
    connect(job.get(), &RuleDatabaseJob::rulesRead, this, &ScanSession::databaseRead, Qt::QueuedConnection);
    connect(job.get(), &RuleDatabaseJob::failed, this, &ScanSession::databaseFailed, Qt::QueuedConnection);
    return databaseThread.start(scan->token, [job] { job->run(); });
}

void ScanSession::databaseRead(quint64 scanId, const QList<ThreatEntry>& entries)
{
    if (!isCurrentScan(scanId)) {
        return;
    }
    databaseThread.finishWork(run->token);
    rulesDelivered = false;
    rulesLoaded(entries);
    if (!rulesDelivered && isScanning()) {
        endWithDatabaseError(databaseProblem);
    }
}

void ScanSession::databaseFailed(quint64 scanId, const QString& reason)
{
    if (!isCurrentScan(scanId)) {
        return;
    }
    databaseThread.finishWork(run->token);
    endWithDatabaseError(reason);
}

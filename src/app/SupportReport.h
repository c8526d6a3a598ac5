#pragma once

#include "base/Result.h"
#include "base/ThreadOperation.h"
#include "platform/ScanContext.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

class Workspace;

// The support report and the support e-mails. The report profiles the scanned system: installed
// and running applications, fourteen folders (names only, no recursion) and the text of every
// launch agent and daemon, named as the scanned system names them. It is gathered off the main
// thread and written to "profile_system_report.txt" in Documents ten seconds later. No widgets.
class SupportReport : public QObject {
    Q_OBJECT

public:
    explicit SupportReport(ScanContext context, QObject* parent = nullptr);
    ~SupportReport() override;

    static QString reportFile();
    static QString supportAddress();
    // The wait between gathering and writing (10 s as shipped).
    void setWriteDelay(int milliseconds) { writeDelay = milliseconds; }

    // Gathers the report and schedules its writing.
    void gather();
    // The report's items, gathered now on the calling thread (the command line prints them).
    QStringList gatherNow();
    const QStringList& items() const { return reportItems; }
    Result write();

    // The support e-mails, opened through `workspace`; the address they would open.
    QByteArray contactWithReport(Workspace& workspace);
    QByteArray contactNoReport(Workspace& workspace);
    // A mailto address: each part encoded as the user part of a URL allows.
    static QByteArray mailUrl(const QString& subject, const QString& body);
    // The longest address a mail program's command line takes.
    static constexpr qsizetype maximumMailUrl = 120 * 1024;

signals:
    void written();

private:
    ScanContext context;
    QStringList reportItems;
    QTimer writer;
    int writeDelay = 10000;
    ThreadOperation gathering;
    CancellationToken token;
};

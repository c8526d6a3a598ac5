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

    // "profile_system_report.txt" in the Documents folder of the context's environment.
    QString reportFile() const;
    static QString supportAddress();
    // The wait between gathering and writing (10 s as shipped).
    void setWriteDelay(int milliseconds) { writeDelay = milliseconds; }

    // Gathers the report and schedules its writing.
    void gather();
    // The report's items, gathered now on the calling thread (the command line prints them).
    QStringList gatherNow();
    const QStringList& items() const { return reportItems; }
    // Writes the gathered items to the report file; written or writeFailed follows.
    Result write();

    // The support e-mail with the report, opened through `workspace` (which outlives this
    // object). A report file that is not there yet is gathered and written first, off the main
    // thread; a report that cannot be saved still goes into the message, and mailOpened says why.
    void contactWithReport(Workspace& workspace);
    // The support e-mail without a report; the address it opened.
    QByteArray contactNoReport(Workspace& workspace);
    // A mailto address: each part encoded as the user part of a URL allows.
    static QByteArray mailUrl(const QString& subject, const QString& body);
    // The longest address a mail program's command line takes.
    static constexpr qsizetype maximumMailUrl = 120 * 1024;

signals:
    void written(const QString& path);
    void writeFailed(const QString& reason);
    // The support e-mail was handed to the mail program; `warning` says what it lacks ("" when
    // nothing).
    void mailOpened(const QByteArray& url, const QString& warning);
    // No mail program could be asked to write the e-mail; `reason` says why.
    void mailFailed(const QString& reason);

private:
    QByteArray reportMail(const QByteArray& report, const QString& savedProblem, QString& warning) const;

    ScanContext context;
    QStringList reportItems;
    QTimer writer;
    int writeDelay = 10000;
    ThreadOperation gathering;
    ThreadOperation mailing;
    CancellationToken token;
};

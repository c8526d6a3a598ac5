#pragma once

#include "base/CancellationToken.h"
#include "base/Result.h"
#include "base/ThreadOperation.h"

#include <QByteArray>
#include <QFile>
#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "database/DatabaseStore.h"

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// The database update, written once for every controller that runs it: the server's version
// against the installed marker, the archive streamed to the work folder, unpacked with libarchive,
// checked whole, and installed with the version marker last. Every step reports through a
// signal; the controllers give them their own texts and ends. Lives on the main thread.
//
// Nothing broken, partial or hostile replaces a working database: a request has time-outs and
// an HTTP status that must be 2xx; the archive may hold only the known database files, as
// regular files, of a sane unpacked size; every container must decrypt and the rule database
// parse before anything is installed. The work folder is shared with engine scans and other
// processes: an update holds a lock file there and touches only its own files.
class DatabaseUpdater : public QObject {
    Q_OBJECT

public:
    struct Passwords {
        QString rules;
        QString lists;
    };

    // `server` is the update server's address; "" is the built-in one.
    explicit DatabaseUpdater(Passwords passwords, DatabaseStore store, QString server = QString(),
                             QObject* parent = nullptr);
    ~DatabaseUpdater() override;

    // The server's address without a trailing slash.
    QUrl serverBase() const;
    // The installed version marker without its line feeds; nothing when there is none.
    std::optional<QString> localVersion() const;
    // The archive during its download, and the folder it is unpacked into.
    QString archivePath() const;
    QString unpackFolder() const;
    const DatabaseStore& databaseStore() const { return store; }

    // Look up the server's host before asking it (the pre-scan update does).
    void setReachabilityProbe(bool probe) { probeFirst = probe; }
    // Time-outs of the version fetch, and of a download that receives nothing.
    void setTimeouts(int versionMs, int stalledDownloadMs);
    // The largest archive, and the most it may unpack to (1 GB as shipped).
    void setUnpackedLimit(qint64 bytes) { unpackedLimit = bytes; }

    // Starts a check; false when one runs (nothing changes then).
    bool start();
    // Abandons the download (or the unpacking): the partial file goes, `canceled` follows.
    void cancel();
    bool isRunning() const { return running; }

signals:
    void contacting();
    // Another process (or another updater) holds the work folder's lock: nothing was asked.
    void anotherUpdateRunning();
    // The server could not be reached or gave no version.
    void serverUnavailable(const QString& reason);
    void upToDate();
    void downloadStarted();
    void downloadProgress(qint64 received, qint64 total);
    void downloadComplete();
    void unpacking();
    // Everything was checked and installed.
    void installed();
    // The download, the archive or its installation failed; nothing broken was installed.
    void failed(const QString& reason);
    void canceled();

private:
    void fetchVersion();
    void versionArrived(QNetworkReply* reply);
    void startDownload();
    void downloadFinished(QNetworkReply* reply);
    void unpackAndCheck();
    // Moves the checked files into the store (on the unpacking thread); the problem, or "".
    QString installUnpacked() const;
    void installEnded(quint64 generation, const QString& problem, bool cancelled);
    void end();
    void clearOwnFiles() const;

    Passwords passwords;
    DatabaseStore store;
    QString server;
    bool probeFirst = false;
    int versionTimeout = 15000;
    int downloadTimeout = 30000;
    qint64 unpackedLimit = qint64(1) << 30;
    bool running = false;
    // The unpacking thread has the archive (unpacking, checking, installing).
    bool unpackRunning = false;
    quint64 generation = 0;
    std::unique_ptr<QNetworkAccessManager> network;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QFile> archive;
    // Why the download was abandoned on this side (too large, the disk full).
    QString archiveProblem;
    std::unique_ptr<QLockFile> lock;
    CancellationToken unpackToken;
    ThreadOperation unpackThread;
};

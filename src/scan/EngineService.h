#pragma once

#include "base/CancellationToken.h"
#include "base/Environment.h"
#include "base/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Where the engine service stands.
struct EngineServiceStatus {
    enum class State { stopped, loading, ready };
    State state = State::stopped;
    qint64 pid = 0;
    // What the engine says of itself ("ClamAV 1.4.6/27000/…"), when ready.
    QString version;
    // The signatures it loaded last, from its log; -1 when not said.
    qint64 signatures = -1;
    // Its resident memory; -1 when not known.
    qint64 memoryBytes = -1;

    static QString stateName(State state);
};

// The account's engine kept loaded: a clamd of our own, in the foreground, with a configuration,
// a Unix socket (0600), a log and a work folder in one private folder (0700) under the
// temporary folder, named for the account and keyed to the store's signature folder, so that two
// accounts or two stores never share an engine. Its signature folder is a folder of links to every
// file of the store's. It outlives the program that started it; any program of the account finds
// it by its folder. Any thread; every call is bounded in time.
class EngineService {
public:
    // The service for the signatures in `signatureFolder` (and those of `systemFolder`, the
    // system's own set, when given), run by `daemon` (clamd), its private folder made under
    // `baseFolder`.
    // With `recordFolder` (the account's data folder), the private folder's name ends in random
    // digits no one can guess, chosen once and kept there, so that no other account can make it
    // first; without, its name is made from the account and the signature folder alone.
    EngineService(QString daemon, const QString& signatureFolder, const QString& baseFolder,
                  QString systemFolder = QString(), const QString& recordFolder = QString());

    // The engine of the store `process` names, with the system's own signatures when
    // `systemSignatures` is on and the system keeps them.
    static EngineService of(const Environment& process, bool systemSignatures);

    // `chosen` when given, else clamd on the PATH or in the system's program folders; "" when
    // there is none.
    static QString findDaemon(const QString& chosen);

    // There is a clamd to run.
    bool isInstalled() const { return !daemon.isEmpty(); }
    QString folder() const { return privateFolder; }
    QString socketPath() const { return privateFolder + QStringLiteral("/clamd.sock"); }
    QString logPath() const { return privateFolder + QStringLiteral("/clamd.log"); }

    // Starts the engine unless it runs (a program starting it at the same moment wins, this one
    // uses it), and returns once it answers, or has failed (with the reason from its log), or
    // `cancel` is set (an engine this call started is then ended). `startedHere` says whether
    // this call started it.
    Result start(const CancellationToken& cancel, int timeoutMs = 300000, bool* startedHere = nullptr);
    // Ends the engine and returns once it has exited (killed after `waitMs`), its private folder
    // removed; nothing running is no failure.
    Result stop(int waitMs = 15000);
    // Loads the signatures again (the links are made anew first); returns once the engine has
    // said how it ended. A set it refuses stops the engine (clamd says it keeps the set it had,
    // then fails every scan), and the reason is returned.
    Result reload(const CancellationToken& cancel, int timeoutMs = 300000);
    EngineServiceStatus status() const;
    // The signature files changed (added, removed, rewritten) since the engine last loaded them.
    bool signaturesChanged() const;
    // The state of the signatures the engine has loaded (or is loading): every file's name, size
    // and modification time; nothing when it has none.
    std::optional<QByteArray> loadedSignatures() const;

    // One command ("PING", "VERSION", …) and its answer without the terminating NUL; nothing when
    // no engine answers within `timeoutMs`.
    std::optional<QByteArray> command(const QByteArray& name, int timeoutMs = 5000) const;

private:
    static QString recordedName(const QString& recordFolder, const QString& prefix);
    Result prepareFolder() const;
    // What the engine left: its private folder, once it has ended.
    void removeFolder() const;
    Result linkSignatures() const;
    // Every signature file's name, size and modification time, one line each.
    QByteArray signatureState() const;
    qint64 pidOnFile() const;
    // The last line of the log holding `marker` (whole), "" when none.
    QString lastLogLine(const QByteArray& marker) const;
    // Waits until the engine answers, exits or the time is over.
    Result awaitReady(qint64 pid, const CancellationToken& cancel, int timeoutMs) const;

    QString daemon;
    QString signatureFolder;
    QString systemFolder;
    QString privateFolder;
};

#pragma once

#include "base/CancellationToken.h"
#include "base/SystemLocations.h"
#include "platform/CodeSignature.h"

#include <QList>
#include <QString>
#include <QStringList>

// One thing the scanned system starts on its own: a launch agent or daemon, a startup item, a
// kernel or system extension, a login item.
struct PersistentItem {
    // "launch agent", "launch daemon", "startup item", "kernel extension", "system extension",
    // "login item".
    QString kind;
    // Its file (or bundle), as the scanned system names it.
    QString file;
    QString label;
    // The program it starts, as the item names it ("" when it names none).
    QString program;
    // When it runs.
    bool runAtLoad = false;
    bool keepAlive = false;
    qint64 startInterval = 0;
    QStringList watchPaths;
    // The program's signature, as our reader sees it (not signed when the program could not be read).
    SigningIdentity signature;
    // A rule of the database names the item or its program.
    bool flagged = false;
    // The user always allows it (the allow-list holds it as it is now).
    bool allowed = false;
    // Why the item or its program could not be read ("" when it could).
    QString problem;
    // How the program was found when the item does not name it by its path ("" when it does).
    QString note;

    // Who signed the program, in a few words: "Developer ID Application: …", "ad-hoc",
    // "unsigned", "broken signature".
    QString signerText() const;
    // How a watcher announces it: "New launch agent: LABEL: PROGRAM (SIGNER)".
    QString announcement() const;
    // The same in a sentence: "New launch agent: LABEL — runs PROGRAM, not signed".
    QString alertText() const;
    // Flags the item when its file or program is one of `detected` (paths of the scanned system)
    // or lies inside one.
    void flagIfNamed(const QStringList& detected);
};

// Every persistent item of the scanned system, read through the confined tree: the account's and
// the system's launch agents, the launch daemons, the startup items, the kernel and system
// extensions, the account's login items. Property lists are read bounded, XML or binary; a link, a FIFO, a corrupt list or
// a program path that climbs out with ".." is named as the item's problem, never followed, never
// fatal. Any thread.
class PersistenceInventory {
public:
    explicit PersistenceInventory(SystemLocations locations);

    // The folders looked in, as the scanned system names them, with the kind of item each holds.
    struct Folder {
        QString kind;
        QString path;
    };
    QList<Folder> folders() const;

    QList<PersistentItem> items(const CancellationToken* cancel = nullptr) const;
    // The items of one of the folders.
    QList<PersistentItem> itemsIn(const Folder& folder, const CancellationToken* cancel = nullptr) const;
    // The item at `file` (a path of the scanned system) of `kind`.
    PersistentItem itemAt(const QString& kind, const QString& file) const;
    // What a launch list's bytes say of the item: its label, program and run conditions, or the
    // item's problem when they are no launch list.
    static void parseLaunchList(QByteArrayView bytes, PersistentItem& item);

private:
    // A property list's bytes, bounded, never through a link or from a pipe; nothing (and why,
    // and the error of opening it) when it cannot be read.
    std::optional<QByteArray> readList(const QString& file, QString* problem, int* error = nullptr) const;
    void readLaunchList(PersistentItem& item) const;
    // The login items of the account, from the file the system keeps them in.
    QList<PersistentItem> loginItemsIn(const Folder& folder) const;
    void readBundle(PersistentItem& item, const QString& executableFolder) const;
    void readProgram(PersistentItem& item) const;

    SystemLocations locations;
};

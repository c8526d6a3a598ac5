#pragma once

#include "platform/Pasteboard.h"
#include "platform/Workspace.h"

#include <QList>
#include <QObject>
#include <QStringList>

class ScanSession;

// One row of the undeletable-items table.
struct UndeletableRow {
    QString identifiedFile;
    QString malwareName;
};

// The undeletable-items view: lists what a removal left in place and helps the user find it in
// the file manager, hidden items included. Shares the hand-over field, the notice and the main
// window's container with the scan session. Main thread only.
class UndeletableItems : public QObject {
    Q_OBJECT

public:
    UndeletableItems(ScanSession& session, Workspace& workspace, Pasteboard& pasteboard, QObject* parent = nullptr);

    // The fixed texts.
    static QString showHiddenFilesCommand()
    {
        return QStringLiteral("defaults write com.apple.finder AppleShowAllFiles YES; killall Finder");
    }

    const QList<UndeletableRow>& datePentruTabel() const { return rows; }
    const QStringList& ceNuPoateFiSters() const { return paths; }
    const QString& theFile() const { return chosen; }
    // The text of the copy confirmation ("" until a copy).
    const QString& copied() const { return copiedText; }
    // The table's selected row (-1: none); set by the table.
    void setSelectedRow(qsizetype row) { selectedRow = row; }

    qsizetype numberOfRowsInTableView() const { return rows.size(); }
    QString tableView(const QString& column, qsizetype row) const;

    void arataFisiere(QObject* sender = nullptr);
    void puneInfoInTabel(const QString& path);
    void viewinFinder(QObject* sender = nullptr);
    void understandSuntProst(QObject* sender = nullptr);
    void revealNow(QObject* sender = nullptr);
    void terminalOpenNow(QObject* sender = nullptr);
    void copyCmd(QObject* sender = nullptr);
    void close(QObject* sender = nullptr);

signals:
    void rowsChanged();
    // Bring the window that explains hidden items (unhideWindow) to the front.
    void unhideWindowRequested();
    void copiedChanged();

private:
    void reveal();

    ScanSession& session;
    Workspace& workspace;
    Pasteboard& pasteboard;
    QList<UndeletableRow> rows;
    QStringList paths;
    QString chosen;
    QString copiedText;
    qsizetype selectedRow = -1;
};

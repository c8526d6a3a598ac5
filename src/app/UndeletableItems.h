#pragma once

#include "platform/DesktopTexts.h"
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
    UndeletableItems(ScanSession& session, class ScanController& controller, Workspace& workspace, Pasteboard& pasteboard, QObject* parent = nullptr);

    // The command that shows hidden files, for this desktop ("" where a key does it instead).
    static QString showHiddenFilesCommand() { return DesktopTexts::showHiddenFilesCommand(); }

    const QList<UndeletableRow>& tableRows() const { return rows; }
    const QStringList& undeletablePaths() const { return paths; }
    const QString& theFile() const { return chosen; }
    // The text of the copy confirmation ("" until a copy).
    const QString& copied() const { return copiedText; }
    // The table's selected row (-1: none); set by the table.
    void setSelectedRow(qsizetype row) { selectedRow = row; }

    qsizetype rowCount() const { return rows.size(); }
    // The path of row `row` as the scanned system names it ("" past the end).
    QString pathShown(qsizetype row) const;

    void showItems();
    void addRow(const QString& path);
    void showInFileManager();
    void hiddenFilesUnderstood();
    void revealNow();
    void openTerminalHere();
    void copyCommand();
    void close();

signals:
    void rowsChanged();
    // Bring the window that explains hidden items (hiddenFilesWindow) to the front.
    void unhideWindowRequested();
    void copiedChanged();
    // An action could not be done (nothing chosen, no file manager or terminal): say why.
    void actionFailed(const QString& title, const QString& reason);

private:
    void reveal();

    ScanSession& session;
    class ScanController& controller;
    Workspace& workspace;
    Pasteboard& pasteboard;
    QList<UndeletableRow> rows;
    QStringList paths;
    QString chosen;
    QString copiedText;
    qsizetype selectedRow = -1;
};

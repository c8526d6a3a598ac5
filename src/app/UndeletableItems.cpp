#include "app/UndeletableItems.h"
#include "app/ScanController.h"

#include "scan/ScanSession.h"

#include <QSet>

using namespace Qt::StringLiterals;

UndeletableItems::UndeletableItems(ScanSession& session, ScanController& controller, Workspace& workspace, Pasteboard& pasteboard, QObject* parent)
    : QObject(parent)
    , session(session)
    , controller(controller)
    , workspace(workspace)
    , pasteboard(pasteboard)
{}

QString UndeletableItems::pathShown(qsizetype row) const
{
    if (row < 0 || row >= rows.size()) {
        return QString();
    }
    // As the scanned system names it.
    return session.results().shownPath(rows.at(row).identifiedFile);
}

void UndeletableItems::showItems()
{
    rows.clear();
    paths.clear();
    selectedRow = -1;
    // Each path once, in the order it was first left in place.
    QSet<QString> seen;
    // The list itself rather than its text, so a name that holds a line break stays one row.
    for (const QString& piece : session.results().undeletablePaths()) {
        if (!piece.isEmpty() && !seen.contains(piece)) {
            seen.insert(piece);
            addRow(piece);
            paths.append(piece);
        }
    }
    controller.closeUndeletableNotice();
    controller.showView(ScanController::View::Undeletable);
}

void UndeletableItems::addRow(const QString& path)
{
    rows.append(UndeletableRow{path, QString()});
    emit rowsChanged();
}

void UndeletableItems::showInFileManager()
{
    if (selectedRow < 0 || selectedRow >= paths.size()) {
        emit actionFailed(u"Nothing is selected"_s, u"Choose an item in the list, then show it."_s);
        return;
    }
    chosen = paths.at(selectedRow);
    // A hidden item is not shown by the file manager until hidden files are: explain that first.
    // (The name without its extension begins with "." exactly when the name does.)
    if (chosen.section(u'/', -1).startsWith(u'.')) {
        emit unhideWindowRequested();
        return;
    }
    reveal();
}

void UndeletableItems::hiddenFilesUnderstood()
{
    reveal();
}

void UndeletableItems::revealNow()
{
    if (selectedRow < 0 || selectedRow >= paths.size()) {
        emit actionFailed(u"Nothing is selected"_s, u"Choose an item in the list, then show it."_s);
        return;
    }
    chosen = paths.at(selectedRow);
    reveal();
}

void UndeletableItems::reveal()
{
    if (chosen.isEmpty()) {
        return;
    }
    if (const Result shown = workspace.selectFile(chosen, chosen); !shown) {
        emit actionFailed(u"The item cannot be shown"_s, shown.reason());
    }
}

void UndeletableItems::openTerminalHere()
{
    if (const Result opened = workspace.openTerminal(); !opened) {
        emit actionFailed(u"No terminal was opened"_s, opened.reason());
    }
}

void UndeletableItems::copyCommand()
{
    if (showHiddenFilesCommand().isEmpty()) {
        emit actionFailed(u"There is no command to copy"_s, DesktopTexts::showHiddenFilesHowTo());
        return;
    }
    pasteboard.setString(showHiddenFilesCommand());
    copiedText = u"OK!"_s;
    emit copiedChanged();
}

void UndeletableItems::close()
{
    controller.showView(ScanController::View::Status);
    controller.requestReviewIfUnanswered();
}

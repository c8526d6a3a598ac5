#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDialog;
class QListWidget;
class QObject;
class QWidget;

// The scaffolding of the dialogs that ask for one folder or item: opened, never run in a loop of
// their own, and answered exactly once.
namespace ChoiceDialog {

// A dialog with a message, a list of choices (`current`, else the first, chosen) and an
// accepting button; Cancel rejects it, and a double-click on a choice accepts it. Each choice is
// a folder on this disk, listed as the scanned system at `root` names it; the answer is the
// folder on this disk.
struct Parts {
    QDialog* dialog;
    QListWidget* list;
};
Parts withChoices(QWidget* window, const QString& objectName, const QString& title, const QString& message,
                  const QStringList& choices, const QString& current, const QString& acceptText,
                  const QString& acceptName, const QString& root = QStringLiteral("/"));

// The text of the chosen entry of `list`; nothing when none is chosen.
std::optional<QString> chosen(const QListWidget* list);

// Opens `dialog` modal to `window` (or the application) and deletes it once closed. `answer` is
// called once: with what `read` gives when the dialog is accepted, else with nothing, also when
// the window goes while the dialog is open and takes it along. `guard` ends the answer's
// connection when it goes first.
void openForOneAnswer(QDialog* dialog, QWidget* window, std::function<std::optional<QString>()> read,
                      const QObject* guard, std::function<void(std::optional<QString>)> answer);

} // namespace ChoiceDialog

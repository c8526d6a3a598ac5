#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The open panel: the user chooses what an engine scan covers. A folder dialog in the window,
// the command's argument on the command line, a scripted answer in tests. Main thread only.
class OpenPanel {
public:
    // What the user chose; nothing when the user cancelled.
    using Choice = std::function<void(std::optional<QString>)>;

    OpenPanel() = default;
    virtual ~OpenPanel() = default;
    OpenPanel(const OpenPanel&) = delete;
    OpenPanel& operator=(const OpenPanel&) = delete;

    // A folder, one of `choices` (the full scan: the home folder and its ancestors), the panel
    // opening at `start`; nothing when the user cancels.
    virtual std::optional<QString> chooseFolder(const QStringList& choices, const QString& start) = 0;
    // Any file or folder (the folder scan).
    virtual std::optional<QString> chooseItem(const QString& start) = 0;

    // The same, answered through `choice` once, on the main thread: a panel that answers at once
    // does so before it returns; a dialog answers when it closes and never runs an event loop of
    // its own.
    virtual void askForFolder(const QStringList& choices, const QString& start, Choice choice)
    {
        choice(chooseFolder(choices, start));
    }
    virtual void askForItem(const QString& start, Choice choice) { choice(chooseItem(start)); }
};

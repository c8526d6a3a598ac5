#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The open panel: the user chooses what an engine scan covers. A folder dialog in the window,
// the command's argument on the command line, a scripted answer in tests. Main thread only.
class OpenPanel {
public:
    OpenPanel() = default;
    virtual ~OpenPanel() = default;
    OpenPanel(const OpenPanel&) = delete;
    OpenPanel& operator=(const OpenPanel&) = delete;

    // A folder, one of `choices` (the full scan: the home folder and its ancestors), the panel
    // opening at `start`; nothing when the user cancels.
    virtual std::optional<QString> chooseFolder(const QStringList& choices, const QString& start) = 0;
    // Any file or folder (the folder scan).
    virtual std::optional<QString> chooseItem(const QString& start) = 0;
};

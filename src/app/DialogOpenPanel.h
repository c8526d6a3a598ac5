#pragma once

#include "platform/OpenPanel.h"

#include <QPointer>
#include <QWidget>

// The open panel of the window. A full scan offers its few folders in a list; a folder scan
// opens a file dialog for a folder or for a file, whichever the user picked from the custom
// scan's menu (chooseFoldersNext).
class DialogOpenPanel : public OpenPanel {
public:
    explicit DialogOpenPanel(QWidget* window = nullptr);
    void setWindow(QWidget* window) { parentWindow = window; }
    // What the next chooseItem offers: folders (true) or files.
    void chooseFoldersNext(bool folders) { folders_ = folders; }

    std::optional<QString> chooseFolder(const QStringList& choices, const QString& start) override;
    std::optional<QString> chooseItem(const QString& start) override;

private:
    QPointer<QWidget> parentWindow;
    bool folders_ = true;
};

#pragma once

#include "platform/OpenPanel.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

// The open panel of the window. A full scan offers its few folders in a list; a folder scan
// opens a file dialog for a folder or for a file, whichever the user picked from the custom
// scan's menu (chooseFoldersNext). Each dialog is opened, never run in a loop of its own; its
// answer comes when it closes (cancelled when it goes unanswered).
class DialogOpenPanel : public OpenPanel {
public:
    explicit DialogOpenPanel(QWidget* window = nullptr);
    void setWindow(QWidget* window) { parentWindow = window; }
    // Where the scanned system's root is on this disk: the folders offered are named as that
    // system names them.
    void setSystemRoot(const QString& root) { systemRoot = root; }
    // What the next chooseItem offers: folders (true) or files.
    void chooseFoldersNext(bool folders) { folders_ = folders; }

    // A dialog never answers at once.
    std::optional<QString> chooseFolder(const QStringList&, const QString&) override { return std::nullopt; }
    std::optional<QString> chooseItem(const QString&) override { return std::nullopt; }
    void askForFolder(const QStringList& choices, const QString& start, Choice choice) override;
    void askForItem(const QString& start, Choice choice) override;

private:
    QPointer<QWidget> parentWindow;
    // The context of what a dialog reports back: gone with this panel.
    QObject guard;
    bool folders_ = true;
    QString systemRoot = QStringLiteral("/");
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A small macOS-like file tree in a temporary folder, used as the system root.
class MacTree {
public:
    MacTree();
    QString root() const { return folder.path(); }
    // The path of `relative` under the root ("Users/ana/x" -> ROOT/Users/ana/x).
    QString path(const QString& relative) const;
    // Creates the file with its parent folders; returns its path.
    QString file(const QString& relative, const QByteArray& content = QByteArray());
    QString dir(const QString& relative);
    // Whether the file system the tree is on keeps change times a scan can trust (kept verdicts
    // are believed only there).
    bool keepsChangeTimes() const;

private:
    QTemporaryDir folder;
};

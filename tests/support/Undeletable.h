#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// Keeps the file at `path` from being removed by this process while it lives: made immutable
// (chattr +i) when the tests run as root, who may remove anything else; else its folder is made
// read-only. Undone when it goes, so the temporary tree can be cleaned up.
class Undeletable {
public:
    explicit Undeletable(QString path)
        : path(std::move(path))
        , asRoot(::geteuid() == 0)
    {
        if (asRoot) {
            set = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), this->path}) == 0;
        } else {
            set = ::chmod(QFile::encodeName(folder()).constData(), 0555) == 0;
        }
    }
    ~Undeletable()
    {
        if (!set) {
            return;
        }
        if (asRoot) {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        } else {
            ::chmod(QFile::encodeName(folder()).constData(), 0755);
        }
    }
    Undeletable(const Undeletable&) = delete;
    Undeletable& operator=(const Undeletable&) = delete;

    bool isSet() const { return set; }

private:
    QString folder() const { return QFileInfo(path).path(); }

    QString path;
    bool asRoot;
    bool set = false;
};

#pragma once

#include "base/Result.h"

#include <QString>

// The login items of the account: the XDG autostart entry "quorvex.desktop" in the autostart
// folder of the account's configuration folder. The entry is the only stored state; one that
// starts another program is not ours.
class AutostartEntry {
public:
    AutostartEntry(QString program, QString configFolder);

    QString entryPath() const;
    // Whether the entry exists and starts `program`.
    bool isLoginItem() const;
    Result addToLoginItems() const;
    // Removes the entry when it is ours; another program's entry stays.
    Result removeFromLoginItems() const;

    // `program` quoted for an Exec line.
    static QString execValue(const QString& program);

private:
    QString program;
    QString configFolder;
};

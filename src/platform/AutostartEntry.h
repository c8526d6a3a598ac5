#pragma once

#include "base/Result.h"

#include <QString>

// The login items of the account: the XDG autostart entry "quorvex.desktop" in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart by default). The entry is the only stored
// state; one that starts another program is not ours.
class AutostartEntry {
public:
    explicit AutostartEntry(QString program);

    static QString entryPath();
    // Whether the entry exists and starts `program`.
    bool isLoginItem() const;
    Result addToLoginItems() const;
    // Removes the entry when it is ours; another program's entry stays.
    Result removeFromLoginItems() const;

    // `program` quoted for an Exec line.
    static QString execValue(const QString& program);

private:
    QString program;
};

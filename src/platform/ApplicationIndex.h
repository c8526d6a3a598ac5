#pragma once

#include "platform/ScannedTree.h"
#include "base/SystemLocations.h"

#include <QHash>
#include <QList>
#include <QString>

// The installed applications of the scanned system, standing in for the workspace's lookups by
// bundle identifier and by name: every *.app bundle directly inside "/Applications",
// "/Applications/Utilities", "/System/Applications" and ~/Applications under the root, read from
// its Contents/Info.plist (XML or binary). A bundle without an Info.plist is left out; a folder
// that cannot be listed and a bundle whose Info.plist cannot be read or is refused (PropertyList)
// are left out and named in unreadable(). Built once and then only read, so one index serves every rule of a scan on any thread.
class ApplicationIndex {
public:
    struct Application {
        // On disk, under the root.
        QString path;
        QString bundleIdentifier;
        QString name;
    };

    ApplicationIndex(const SystemLocations& locations, const ScannedTree& tree);

    // The path of the application with `bundleIdentifier` (the first in folder order), or "".
    QString URLForApplicationWithBundleIdentifier(const QString& bundleIdentifier) const;
    // The path of the application named `name` (with or without ".app"), or "".
    QString fullPathForApplication(const QString& name) const;
    const QList<Application>& applications() const { return all; }

    struct Unreadable {
        QString path;
        QString reason;
    };
    // The application folders that could not be listed and the bundles that could not be read.
    const QList<Unreadable>& unreadable() const { return notRead; }

private:
    QList<Application> all;
    QList<Unreadable> notRead;
    QHash<QString, qsizetype> byIdentifier;
    QHash<QString, qsizetype> byName;
};

#pragma once

#include "base/ScannedTree.h"
#include "base/SystemLocations.h"

#include <QHash>
#include <QList>
#include <QString>

// The installed applications of the scanned system, standing in for the workspace's lookups by
// bundle identifier and by name: every *.app bundle directly inside "/Applications",
// "/Applications/Utilities", "/System/Applications" and ~/Applications under the root, read from
// its Contents/Info.plist (XML or binary). A bundle whose Info.plist is missing or broken is left
// out. Built once and then only read, so one index serves every rule of a scan on any thread.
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

private:
    QList<Application> all;
    QHash<QString, qsizetype> byIdentifier;
    QHash<QString, qsizetype> byName;
};

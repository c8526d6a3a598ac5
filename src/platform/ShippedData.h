#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The application's shipped resources, looked up by name and type ("malware", "db" ->
// malware.db): in QUORVEX_DATA_DIR when set, else in the installed data folder beside the
// executable (../share/quorvex), else in the build tree's data folder.
class ShippedData {
public:
    // The folder the resources are read from, or "" when none exists.
    static QString dataFolder();
    // The resource's path, or "" when there is no such resource. An empty type names a file
    // without an extension ("clamscan").
    static QString pathForResource(const QString& name, const QString& type);
    // The resource's bytes, or nothing when it is missing or unreadable.
    static std::optional<QByteArray> contentsOfResource(const QString& name, const QString& type);
};

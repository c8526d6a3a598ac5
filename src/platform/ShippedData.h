#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The application's shipped resources in one data folder, looked up by name and type
// ("malware", "db" -> malware.db).
class ShippedData {
public:
    explicit ShippedData(QString folder = QString());

    // The folder the resources are read from, or "" when there is none.
    QString dataFolder() const { return folder; }
    // The resource's path, or "" when there is no such resource. An empty type names a file
    // without an extension ("clamscan").
    QString pathForResource(const QString& name, const QString& type) const;
    // The resource's bytes, or nothing when it is missing or unreadable.
    std::optional<QByteArray> contentsOfResource(const QString& name, const QString& type) const;

private:
    QString folder;
};

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Builds the database set from its sources:
//   malware.xml                      -> malware.db (sealed with the rule database's password)
//   live.txt, certs.txt, bundle.txt  -> live.db, certs.db, bundle.db (the list password)
//   hash.check                       -> hash.check
//   engine/NAME.* (NAME main, daily, bytecode) -> NAME.cud, built with sigtool
// Missing sources are skipped; a rule document that does not parse stops the build. Each output
// follows the tool's one rule: a regular file is replaced atomically, a device or a pipe in its
// place is written into and never removed.
class DatabaseSetBuilder {
public:
    // Writes the set into `outputFolder`; returns the names written, or nothing and `problem`.
    static std::optional<QStringList> build(const QString& sourceFolder, const QString& outputFolder,
                                            QString* problem);
};

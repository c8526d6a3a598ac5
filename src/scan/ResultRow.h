#pragma once

#include <QString>
#include <QStringList>

// One row of the results as the scan recorded it: one per detection record, in the order found
// (the command line's rows).
struct ResultRow {
    QString identifiedFile;
    QString malwareName;
};

// One detected item of the results table: a path once, with every name it was detected as (the
// engine and a rule may both name one file). Removed items leave the table; those still there
// are the threats that remain.
struct DetectedItem {
    // As the first row named it; removal, selection and the allow-list take this path.
    QString path;
    // Trimmed, each once, in the order found.
    QStringList threats;
    // Put on the allow-list from the results: shown as allowed, never removed.
    bool allowed = false;
    // The last complete scan of the same kind and system did not report it.
    bool isNew = false;
};

#pragma once

#include <QString>

// One row of the results table.
struct ResultRow {
    QString identifiedFile;
    QString malwareName;
    // Put on the allow-list from the results: shown as allowed, never removed.
    bool allowed = false;
};

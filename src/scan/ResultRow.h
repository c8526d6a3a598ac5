#pragma once

#include <QString>

// One row of the results table.
struct ResultRow {
    QString identifiedFile;
    QString malwareName;
};

#pragma once

#include <QString>

// One row of the results table.
struct TableInformation {
    QString identifiedFile;
    QString malwareName;
};

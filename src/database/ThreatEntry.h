#pragma once

#include "database/RuleItem.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// One threat entry of the rule database with its rule items in document order.
struct ThreatEntry {
    // Category: 0 "virus", 1 "ads_adware", 2 "junk".
    std::int32_t type = 0;
    std::optional<QString> name;
    QList<RuleItem> items;
};

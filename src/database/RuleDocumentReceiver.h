#pragma once

#include "database/ThreatEntry.h"

#include <QList>

// Receives the threat entries of a rule document that parsed cleanly.
class RuleDocumentReceiver {
public:
    virtual ~RuleDocumentReceiver() = default;
    virtual void rulesLoaded(QList<ThreatEntry> entries) = 0;
};

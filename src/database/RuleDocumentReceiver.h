#pragma once

#include "database/ThreatEntry.h"

#include <QList>

// Receives the threat entries of a rule document that parsed cleanly.
class RuleDocumentReceiver {
public:
    virtual ~RuleDocumentReceiver() = default;
    virtual void terminatGasitMalware(QList<ThreatEntry> lista) = 0;
};

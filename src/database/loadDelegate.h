#pragma once

#include "database/Virusi.h"

#include <QList>

// Receives the threat entries of a rule document that parsed cleanly.
class loadDelegate {
public:
    virtual ~loadDelegate() = default;
    virtual void terminatGasitMalware(QList<Virusi> lista) = 0;
};

#pragma once

#include "base/Environment.h"
#include "database/DatabaseStore.h"

// The database store of the test program's own (isolated) home and data folder.
inline DatabaseStore testStore()
{
    return DatabaseStore::of(Environment::fromProcess());
}

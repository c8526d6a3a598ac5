// libFuzzer target: launch lists (agents, daemons), XML or binary, on any bytes: what the
// persistence inventory reads of an item.
#include "persistence/PersistenceInventory.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PersistentItem item;
    PersistenceInventory::parseLaunchList(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), item);
    // Read or refused, never both.
    if (!item.problem.isEmpty() && (!item.label.isEmpty() || !item.program.isEmpty())) {
        __builtin_trap();
    }
    (void)item.announcement();
    return 0;
}

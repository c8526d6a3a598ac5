// libFuzzer target: the rule loader on any bytes. A document is either handed over whole or
// refused with a reason; nothing else may happen.
#include "database/RuleDocumentParser.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Receiver : RuleDocumentReceiver {
    qsizetype items = 0;
    void rulesLoaded(QList<ThreatEntry> entries) override
    {
        for (const ThreatEntry& entry : entries) {
            items += entry.items.size();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Receiver receiver;
    RuleDocumentParser loader;
    loader.delegate = &receiver;
    loader.loadData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (receiver.items < 0 || (!loader.errorString().isEmpty() && receiver.items != 0)) {
        __builtin_trap();
    }
    return 0;
}

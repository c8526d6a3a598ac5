// libFuzzer target: property lists, XML or binary, on any bytes: measured, parsed, read as an
// application's Info.plist and turned back into XML text (the support report does).
#include "platform/InfoPlist.h"
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<InfoPlist> info = InfoPlist::parse(bytes);
    if (info) {
        (void)info->bundleIdentifier();
        (void)info->executableName();
        (void)info->string("CFBundlePackageType");
    }
    const std::optional<PropertyList> list = PropertyList::parse(bytes);
    if (list) {
        // A smaller text than the report allows: the conversion's cost is in the library.
        (void)list->toXml(qint64(1) << 20);
    }
    return 0;
}

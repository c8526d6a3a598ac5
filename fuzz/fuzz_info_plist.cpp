// libFuzzer target: reading an application's Info.plist, XML or binary, on any bytes.
#include "platform/InfoPlist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<InfoPlist> info =
        InfoPlist::parse(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (info) {
        (void)info->bundleIdentifier();
        (void)info->executableName();
        (void)info->string("CFBundlePackageType");
    }
    return 0;
}

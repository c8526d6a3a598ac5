// libFuzzer target: the code-signature reader on any bytes as a bundle's main executable, with the
// Info.plist the seed executables were signed with (tests/data/fuzz/macho, made by the tests'
// signed-bundle maker). The reader must stay inside what it is given.
#include "platform/CodeSignature.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char infoPlist[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleIdentifier</key>
	<string>com.example.maker</string>
	<key>CFBundleExecutable</key>
	<string>Maker</string>
	<key>CFBundlePackageType</key>
	<string>APPL</string>
</dict>
</plist>
)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CodeSignature::Reader read = [&](qint64 offset, qint64 length, char* into) {
        if (offset < 0 || length < 0 || quint64(offset) > size || quint64(length) > size - quint64(offset)) {
            return false;
        }
        std::memcpy(into, data + offset, static_cast<size_t>(length));
        return true;
    };
    const QStringList names = CodeSignature::certificateNames(read, static_cast<qint64>(size),
                                                              QByteArray::fromRawData(infoPlist, sizeof infoPlist - 1));
    return names.size() > 10 ? -1 : 0;
}

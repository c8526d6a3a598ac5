// libFuzzer target: the file of an account's login items (a keyed archive of bookmarks), and a
// bookmark alone, on any bytes: what the persistence inventory reads of them.
#include "persistence/LoginItemsFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto entries = LoginItemsFile::parse(bytes)) {
        for (const LoginItemsFile::Entry& entry : *entries) {
            // A path or a reason, never both; a path is absolute.
            if (entry.path.isEmpty() == entry.problem.isEmpty() || (!entry.path.isEmpty() && !entry.path.startsWith(u'/'))) {
                __builtin_trap();
            }
        }
    }
    QString problem;
    const auto path = LoginItemsFile::pathOfBookmark(bytes, &problem);
    if (path ? !path->startsWith(u'/') || path->contains(u"//") : problem.isEmpty()) {
        __builtin_trap();
    }
    return 0;
}

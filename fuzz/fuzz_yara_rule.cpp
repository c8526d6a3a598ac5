// libFuzzer target: a YARA rule item as the rule pass takes it, on any bytes: the rule text up to
// the first NUL byte, then the content of the file it looks at. The text is compiled alone and
// then in a set beside a rule of our own, and the set run over the content (in the set's worker
// process, as a scan runs it).
#include "scan/YaraRules.h"

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // libyara stays set up from one input to the next.
    static const auto kept = YaraRules::compile({{QStringLiteral("kept"), "rule kept { condition: false }"}}, nullptr);
    (void)kept;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QByteArray text = (split < 0 ? bytes : bytes.first(split)).toByteArray();
    const QByteArrayView content = split < 0 ? QByteArrayView() : bytes.sliced(split + 1);
    QList<YaraRules::Invalid> invalid;
    const auto rules = YaraRules::compile({{QStringLiteral("item"), text}, {QStringLiteral("ours"), "rule ours { strings: $a = \"MARK\" condition: $a }"}},
                                          &invalid);
    // Our own rule always compiles, so there is always a set; the item is in it or named.
    if (!rules || invalid.size() > 1 || (!invalid.isEmpty() && invalid.first().name != QStringLiteral("item"))) {
        __builtin_trap();
    }
    const int file = ::memfd_create("content", MFD_CLOEXEC);
    if (file < 0 || ::write(file, content.data(), size_t(content.size())) != ssize_t(content.size())) {
        __builtin_trap();
    }
    const YaraRules::Result result = rules->scan(file, content.size(), std::chrono::seconds(1));
    ::close(file);
    for (const YaraRules::Match& match : result.matches) {
        if (match.source > 1 || (match.source == 1 && match.rule != QStringLiteral("ours"))) {
            __builtin_trap();
        }
    }
    return 0;
}

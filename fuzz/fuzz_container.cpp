// libFuzzer target: the container decryptor on any bytes, given whole and in two pieces. Keys
// are given (a password would spend its time in the key derivation); a failed container never
// hands out plaintext, and both ways of feeding agree.
#include "database/ContainerReader.h"
#include "database/DatabaseKeys.h"

#include <cstddef>
#include <cstdint>

namespace {

std::optional<QByteArray> decrypt(const QByteArray& data, qsizetype split, std::optional<RNCryptorError>* error)
{
    const QByteArray encryptionKey(32, '\x11');
    const QByteArray HMACKey(32, '\x22');
    QByteArray plaintext;
    bool finished = false;
    ContainerReader cryptor(encryptionKey, HMACKey, [&](RNCryptor& self, const QByteArray& piece) {
        plaintext += piece;
        if (self.isFinished()) {
            finished = true;
            *error = self.error();
        }
    });
    cryptor.addData(data.left(split));
    cryptor.addData(data.mid(split));
    cryptor.finish();
    if (!finished) {
        __builtin_trap();
    }
    return *error ? std::nullopt : std::optional<QByteArray>(plaintext);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<RNCryptorError> whole;
    std::optional<RNCryptorError> pieces;
    const std::optional<QByteArray> once = decrypt(bytes, bytes.size(), &whole);
    const std::optional<QByteArray> split = decrypt(bytes, size == 0 ? 0 : data[0] % (bytes.size() + 1), &pieces);
    if (once.has_value() != split.has_value() || (once && *once != *split)) {
        __builtin_trap();
    }
#ifndef QUORVEX_FUZZ_KEYS_ONLY
    // The password path, on what the keys could not open: every call derives keys, which is where
    // its time goes (fuzz_container_keys leaves it out and runs the parser at full speed).
    if (size < 40) {
        std::optional<RNCryptorError> error;
        ContainerReader::decrypt(bytes, DatabaseKeys::ruleDatabase(), &error);
    }
#endif
    return 0;
}

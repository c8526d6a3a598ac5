#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Settings of one key derivation: PBKDF2 with HMAC-SHA1.
struct RNCryptorKeyDerivationSettings {
    std::size_t keySize = 32;
    std::size_t saltSize = 8;
    std::uint32_t PBKDFAlgorithm = 2; // PBKDF2
    std::uint32_t PRF = 1;            // HMAC-SHA1
    std::uint32_t rounds = 10000;
    // Version 2 containers derive keys from the password cut to its length in UTF-16 units.
    bool hasV2Password = false;
};

// The container's cipher and MAC: AES-256-CBC with PKCS#7 padding, HMAC-SHA256.
struct RNCryptorSettings {
    std::uint32_t algorithm = 0; // AES
    std::size_t blockSize = 16;
    std::size_t IVSize = 16;
    std::uint32_t options = 1;       // PKCS#7 padding, CBC
    std::uint32_t HMACAlgorithm = 2; // SHA-256
    std::size_t HMACLength = 32;
    RNCryptorKeyDerivationSettings keySettings;
    RNCryptorKeyDerivationSettings HMACKeySettings;
};

inline constexpr RNCryptorSettings aes256Settings{};

// Errors of the decryptor: codes 1 and 2 of its own, or the cipher service's status.
struct RNCryptorError {
    static constexpr const char* domain = "net.quorvex.RNCryptorErrorDomain";
    enum Code : int { HMACMismatch = 1, UnknownHeader = 2 };
    // Status values of the cipher service.
    enum CipherStatus : int { ParamError = -4300, AlignmentError = -4303, DecodeError = -4304 };

    int code = 0;
    // "HMAC Mismatch", "Unknown header"; empty for a cipher failure.
    QString localizedDescription;

    static RNCryptorError hmacMismatch();
    static RNCryptorError unknownHeader();
    static RNCryptorError cipher(int status);
    // A text for people: the description, or what the cipher's status means.
    QString text() const;
};

class RNCryptorEngine;

// The decrypting cryptor's common part: receives data, hands out plaintext piece by piece through
// its handler, and finishes with or without an error. Processing and the handler run in the order
// of the calls, on the calling thread.
class RNCryptor {
public:
    using Handler = std::function<void(RNCryptor& cryptor, const QByteArray& data)>;

    explicit RNCryptor(Handler handler);
    virtual ~RNCryptor();
    RNCryptor(const RNCryptor&) = delete;
    RNCryptor& operator=(const RNCryptor&) = delete;

    virtual void addData(const QByteArray& data) = 0;
    virtual void finish() = 0;

    bool isFinished() const { return finished; }
    const std::optional<RNCryptorError>& error() const { return failure; }
    void setHandler(Handler newHandler) { handler = std::move(newHandler); }

    // PBKDF2 of the password's UTF-8 bytes (cut for version 2) and the salt.
    static QByteArray keyForPassword(const QString& password, const QByteArray& salt,
                                     const RNCryptorKeyDerivationSettings& settings);

    // Feeds all of `data`, finishes, and returns the whole plaintext; nothing (and the error) when
    // the container failed, so plaintext of a failed container never leaves.
    static std::optional<QByteArray> synchronousResultForCryptor(RNCryptor& cryptor, const QByteArray& data,
                                                                 std::optional<RNCryptorError>* error);

protected:
    // Records the error (none on success), marks the cryptor finished and calls the handler one
    // last time with what is left of the plaintext.
    void cleanupAndNotifyWithError(std::optional<RNCryptorError> error);

    bool finished = false;
    std::uint8_t options = 0;
    std::unique_ptr<RNCryptorEngine> engine;
    QByteArray outData;
    std::size_t HMACLength = 0;
    std::optional<RNCryptorError> failure;
    Handler handler;
};

// Removes the first `index` bytes of `data` and returns them.
QByteArray consumeToIndex(QByteArray& data, qsizetype index);

// Whether `computed` equals `stored`, in a time that depends only on the length of `stored`.
bool isEqualInConstantTime(const QByteArray& computed, const QByteArray& stored);

// Overwrites key material before it is released.
void wipe(QByteArray& secret);

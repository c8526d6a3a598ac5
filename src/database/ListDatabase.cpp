/*
 * Reads a list container whole, rejects one shorter than the smallest possible container, and
 * decrypts it with the fixed list password. Each failure returns nothing and, when the caller
 * passed `problem`, a reason naming the path.
 */
#include "database/ListDatabase.h"

#include "base/FileContent.h"
#include "database/ContainerReader.h"
#include "database/DatabaseKeys.h"

using namespace Qt::StringLiterals;

std::optional<QByteArray> ListDatabase::open(const QString& path, QString* problem)
{
    // The reason is written only when the caller asked for one, so `problem` may be null.
    const auto fail = [problem](const QString& why) -> std::optional<QByteArray> {
        if (problem) {
            *problem = why;
        }
        return std::nullopt;
    };
    QString unread;
    const std::optional<QByteArray> container = FileContent::readAll(path, &unread);
    if (!container) {
        return fail(unread);
    }
    // The shortest container (from a password: header, salts, IV, one block, HMAC). The
    // decryptor gives anything shorter as "nothing" without an error.
    constexpr qsizetype shortestContainer = 2 + 8 + 8 + 16 + 16 + 32;
    if (container->size() < shortestContainer) {
        return fail(u"%1 is empty or cut short"_s.arg(path));
    }
    std::optional<RNCryptorError> error;
    std::optional<QByteArray> plain = ContainerReader::decrypt(container, DatabaseKeys::lists(), &error);
    if (!plain) {
        // The decryptor may fail without setting an error, so a fallback text keeps the reason
        // from being blank.
        return fail(u"%1 could not be decrypted: %2"_s.arg(path, error ? error->text() : u"unknown error"_s));
    }
    return plain;
}

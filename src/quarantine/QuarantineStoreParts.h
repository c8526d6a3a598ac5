#pragma once

#include "base/PathText.h"

#include <QByteArray>
#include <QDir>
#include <QRandomGenerator>
#include <QString>

#include <cstring>
#include <utility>

// What the quarantine store's files share (the store itself, its folder, its restore).
namespace QuarantineStoreParts {

inline QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

inline QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// The folder part and the last name of a path.
inline std::pair<QString, QByteArray> splitPath(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(u'/');
    return {slash <= 0 ? QStringLiteral("/") : clean.left(slash), PathText::toNative(clean.mid(slash + 1))};
}

// How a row's secret says that it holds the archive's two keys rather than a password.
inline const QString keysPrefix = QStringLiteral("keys:");

} // namespace QuarantineStoreParts

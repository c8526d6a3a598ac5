#pragma once

#include "platform/ScannedTree.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

// An application bundle's Info.plist, in XML or binary form, read with libplist. Only its
// top-level string values are looked at.
class InfoPlist {
public:
    // The largest Info.plist read; real ones are a few kilobytes.
    static constexpr qsizetype maximumSize = qsizetype(4) << 20;

    // Nothing (and why) when the bytes are no property list with a dictionary at its top, or one
    // that is refused unread (PropertyList).
    static std::optional<InfoPlist> parse(const QByteArray& bytes, QString* problem = nullptr);
    // The bytes of a bundle's Contents/Info.plist, a regular file of at most maximumSize; nothing
    // otherwise, with why in `problem` ("" when there simply is none).
    static std::optional<QByteArray> bytesOf(const ScannedTree& tree, const QString& bundle,
                                             QString* problem = nullptr);

    // The string under `key`, or "" when there is none or it is no string.
    QString string(const char* key) const;
    // CFBundleIdentifier.
    QString bundleIdentifier() const { return string("CFBundleIdentifier"); }
    // The main executable's name: CFBundleExecutable, else NSExecutable (empty values ignored).
    QString executableName() const;

    ~InfoPlist();
    InfoPlist(InfoPlist&&) noexcept;
    InfoPlist& operator=(InfoPlist&&) noexcept;

private:
    struct Tree;
    explicit InfoPlist(std::unique_ptr<Tree> tree);
    std::unique_ptr<Tree> tree;
};

#pragma once

#include <QByteArray>
#include <QString>

// Makes application bundles signed the way the platform signs them, with a throwaway
// certificate chain (root -> intermediate -> leaf) made on the spot: an Info.plist in XML or
// binary form, a minimal Mach-O executable (thin, or universal with two architectures), an
// empty requirement set, CodeDirectories over it, and a CMS signature over the first
// CodeDirectory with the hash-agility attributes. Nothing comes from real signed software.
class SignedBundle {
public:
    struct Options {
        QString bundleIdentifier = QStringLiteral("com.example.maker");
        QString executable = QStringLiteral("Maker");
        bool binaryPlist = false;
        bool universal = false;
        // No LC_CODE_SIGNATURE at all.
        bool unsigned_ = false;
        // An ad-hoc signature: a CodeDirectory flagged ad-hoc and no CMS.
        bool adhoc = false;
        // A SHA-1 CodeDirectory first and a SHA-256 one as its alternate.
        bool alternate = false;
        QString leafName = QStringLiteral("Developer ID Application: Example Maker (AB12CD34EF)");
        // Whether the leaf certificate may sign code.
        bool codeSigningUse = true;
        // Bytes of code before the signature (a multiple of 4096).
        qsizetype codeSize = 0x4000;
    };

    // Writes the bundle at `bundlePath` (".../Name.app"); returns its executable's path.
    static QString write(const QString& bundlePath, const Options& options);
    static QString write(const QString& bundlePath) { return write(bundlePath, Options()); }

    // The executable of a bundle, for tests that alter it.
    static QByteArray executable(const Options& options, const QByteArray& infoPlist);
    static QByteArray infoPlist(const Options& options);
};

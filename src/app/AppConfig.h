#pragma once

#include <QString>
#include <QUrl>

// The configured values of the application, kept base64-encoded as shipped.
class AppConfig {
public:
    // The maker's web site and its pages.
    static QUrl webPage(const QString& path);
    // The page where the user writes a review, and the certification partner's page.
    static QUrl reviewPage();
    static QUrl certificationPage();
    // The telemetry service's application secret and the store identifier of the application.
    static QString telemetrySecret();
    static QString storeBundleId();
    // The application's short version text.
    static QString shortVersion();

    static QString decode(const char* base64);
};

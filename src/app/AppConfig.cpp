/*
 * Holds the application's fixed configuration: the web addresses are kept base64-encoded and
 * turned back into text through decode on each call, while the other values are plain literals or
 * come from the application object.
 */
#include "app/AppConfig.h"

#include <QByteArray>
#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace {

// https://quorvex.example
constexpr const char* webSite = "aHR0cHM6Ly9xdW9ydmV4LmV4YW1wbGU=";
// https://quorvex.example/review/?action=write-review
constexpr const char* reviewAddress = "aHR0cHM6Ly9xdW9ydmV4LmV4YW1wbGUvcmV2aWV3Lz9hY3Rpb249d3JpdGUtcmV2aWV3";
// https://quorvex.example/certification/
constexpr const char* certificationAddress = "aHR0cHM6Ly9xdW9ydmV4LmV4YW1wbGUvY2VydGlmaWNhdGlvbi8=";

} // namespace

QString AppConfig::decode(const char* base64)
{
    // The base64 text becomes bytes, and those bytes are read as UTF-8.
    return QString::fromUtf8(QByteArray::fromBase64(QByteArray(base64)));
}

QUrl AppConfig::webPage(const QString& path)
{
    // The path is joined to the decoded site address as plain text, so it must begin with the
    // separator, as "/terms/" does.
    return QUrl(decode(webSite) + path);
}

QUrl AppConfig::reviewPage()
{
    return QUrl(decode(reviewAddress));
}

QUrl AppConfig::certificationPage()
{
    return QUrl(decode(certificationAddress));
}

QString AppConfig::telemetrySecret()
{
    return u"3f0e9a12-7b4c-4d21-a8e5-6c90d1b2f374"_s;
}

QString AppConfig::storeBundleId()
{
    return u"com.quorvex.desktop"_s;
}

QString AppConfig::shortVersion()
{
    return QCoreApplication::applicationVersion();
}

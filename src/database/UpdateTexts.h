#pragma once

#include <QString>

// The sentences an update's steps are told in: the same in the window's update section and on a
// terminal.
namespace UpdateTexts {
inline QString contacting() { return QStringLiteral("Contacting our servers"); }
inline QString serverUnavailable() { return QStringLiteral("Update server unavailable"); }
inline QString anotherUpdateRunning() { return QStringLiteral("Another update is running"); }
inline QString upToDate() { return QStringLiteral("Your database is up to date"); }
inline QString working() { return QStringLiteral("Please wait while the update is complete"); }
inline QString downloadComplete() { return QStringLiteral("Download complete"); }
inline QString canceled() { return QStringLiteral("Update canceled"); }
inline QString done() { return QStringLiteral("Update done"); }
inline QString failed(const QString& reason) { return QStringLiteral("Update failed: ") + reason; }
} // namespace UpdateTexts

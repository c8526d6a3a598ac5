/*
 * Splits local file URLs into path components and accepts a URL only when its components form a
 * leading run of the kept path's. A prompt then offers just that path and its ancestors.
 */
#include "platform/AncestorFolderFilter.h"

#include <QDir>

namespace {

// Path components as the platform lists them: "/" first, then every name; no empty pieces.
QStringList componentsOf(const QUrl& url)
{
    // A URL that is not a local file gives no components, so it is rejected at 337. A filter built
    // from such a URL accepts nothing.
    if (!url.isLocalFile()) {
        return {};
    }
    const QString path = QDir::cleanPath(url.toLocalFile());
    QStringList components;
    if (path.startsWith(u'/')) {
        components.append(QStringLiteral("/"));
    }
    const QStringList names = path.split(u'/', Qt::SkipEmptyParts);
    components.append(names);
    return components;
}

} // namespace

AncestorFolderFilter::AncestorFolderFilter(const QUrl& fileUrl)
    : pathComponents(componentsOf(fileUrl))
{}

bool AncestorFolderFilter::panel(const QObject* /*openPanel*/, const QUrl& url) const
{
    const QStringList candidate = componentsOf(url);
    // For a kept path /Users/a/x, the components are "/", "Users", "a", "x". /Users passes,
    // /Users/b fails at index 2, and /Users/a/x/y is too long. Matching is exact and
    // case-sensitive.
    if (candidate.isEmpty() || candidate.size() > pathComponents.size()) {
        return false;
    }
    for (qsizetype i = 0; i < candidate.size(); ++i) {
        if (candidate.at(i) != pathComponents.at(i)) {
            return false;
        }
    }
    return true;
}

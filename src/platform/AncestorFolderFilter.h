#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

// Decides which folders an access prompt may offer: only the kept path and its ancestors.
class AncestorFolderFilter {
public:
    explicit AncestorFolderFilter(const QUrl& fileUrl);

    // Whether `openPanel` may enable `url`: true when the URL has no more path components than
    // the kept path and every one of them equals the kept component at the same position.
    bool panel(const QObject* openPanel, const QUrl& url) const;

private:
    QStringList pathComponents;
};

#pragma once

#include "support/MacTree.h"
#include "support/ScriptedAccessPrompt.h"

#include <QStringList>

#include <memory>

// A macOS-like tree for the user ana as the system root, with every access prompt answered yes.
struct ScanFixture {
    ScanFixture();
    ~ScanFixture();

    // Files as "relative/path=content" (content may be empty).
    void addFiles(const QStringList& files);
    // "ROOT" in each text becomes the tree's root.
    QStringList rooted(const QStringList& texts) const;
    // Writes a rule document into the tree and returns its path.
    QString rules(const QByteArray& body);

    MacTree tree;
    std::shared_ptr<ScriptedAccessPrompt> prompt;
};

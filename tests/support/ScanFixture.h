#pragma once

#include "platform/ScanContext.h"
#include "support/MacTree.h"
#include "support/ScriptedAccessPrompt.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A macOS-like tree for the user ana as the system root, user defaults of its own (none set),
// and every access prompt answered yes unless a test says otherwise.
struct ScanFixture {
    ScanFixture();

    // The context a scan or a grant of this fixture works with.
    ScanContext context() const;
    // Files as "relative/path=content" (content may be empty).
    void addFiles(const QStringList& files);
    // "ROOT" in each text becomes the tree's root.
    QStringList rooted(const QStringList& texts) const;
    // Writes a rule document into the tree and returns its path.
    QString rules(const QByteArray& body);

    MacTree tree;
    // The application's data (quarantine, allow-list), outside the scanned tree.
    QTemporaryDir data;
    std::shared_ptr<Settings> defaults;
    std::shared_ptr<ScriptedAccessPrompt> prompt;
    QString homeDirectory = QStringLiteral("/Users/ana");
    // What the context says of the environment: the test program's own with the data folder
    // above, the engine program and the update server as a test sets them.
    Environment process = Environment::fromProcess();
};

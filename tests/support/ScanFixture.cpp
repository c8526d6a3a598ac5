/*
 * Builds a scan context from a temporary tree with Users/ana as home, its own settings file and a
 * scripted prompt. It also turns "path=content" entries into files and replaces ROOT in texts with
 * the tree's path.
 */
#include "support/ScanFixture.h"

using namespace Qt::StringLiterals;

// defaults is built from tree, so tree must stay declared before defaults in ScanFixture.
ScanFixture::ScanFixture()
    : defaults(std::make_shared<Settings>(tree.path(u"defaults.ini"_s)))
    , prompt(std::make_shared<ScriptedAccessPrompt>())
{
    tree.dir(u"Users/ana"_s);
    process.applicationDataFolder = data.path();
}

ScanContext ScanFixture::context() const
{
    return ScanContext(SystemLocations(tree.root(), homeDirectory), defaults, prompt, process);
}

void ScanFixture::addFiles(const QStringList& files)
{
    for (const QString& entry : files) {
        // Split at the first '=', so the content may itself hold '='.
        const qsizetype equals = entry.indexOf(u'=');
        tree.file(entry.left(equals), entry.mid(equals + 1).toUtf8());
    }
}

QStringList ScanFixture::rooted(const QStringList& texts) const
{
    QStringList result;
    for (QString text : texts) {
        result.append(text.replace(u"ROOT"_s, tree.root()));
    }
    return result;
}

QString ScanFixture::rules(const QByteArray& body)
{
    return tree.file(u"rules.xml"_s, "<?xml version=\"1.0\"?>\n<db>" + body + "</db>");
}

/*
 * Sets process-wide state for one scan test and restores it afterwards. The constructor clears the
 * settings stored under the app's organization and name, roots system paths in a temporary tree
 * with /Users/ana as home, and installs the scripted prompt. The destructor undoes each of these.
 */
#include "ScanFixture.h"

#include "base/SystemLocations.h"
#include "platform/AppSandboxFileAccess.h"

#include <QSettings>

using namespace Qt::StringLiterals;

ScanFixture::ScanFixture()
    : prompt(std::make_shared<ScriptedAccessPrompt>())
{
    QSettings(u"Quorvex"_s, u"Quorvex"_s).clear();
    tree.dir(u"Users/ana"_s);
    SystemLocations::setRoot(tree.root());
    SystemLocations::setHomeDirectory(u"/Users/ana"_s);
    AppSandboxFileAccess::setAccessPrompt(prompt);
}

ScanFixture::~ScanFixture()
{
    AppSandboxFileAccess::setAccessPrompt(nullptr);
    SystemLocations::setRoot(QString());
    SystemLocations::setHomeDirectory(QString());
}

void ScanFixture::addFiles(const QStringList& files)
{
    for (const QString& entry : files) {
        // Splits at the first '=', so "a=b=c" gives file a holding "b=c". With no '=', indexOf
        // returns -1, and left(-1) and mid(0) both return the whole entry, which then serves as
        // path and content.
        const qsizetype equals = entry.indexOf(u'=');
        tree.file(entry.left(equals), entry.mid(equals + 1).toUtf8());
    }
}

QStringList ScanFixture::rooted(const QStringList& texts) const
{
    QStringList result;
    // text is a copy, so replace leaves the caller's list unchanged.
    for (QString text : texts) {
        result.append(text.replace(u"ROOT"_s, tree.root()));
    }
    return result;
}

QString ScanFixture::rules(const QByteArray& body)
{
    return tree.file(u"rules.xml"_s, "<?xml version=\"1.0\"?>\n<db>" + body + "</db>");
}

#include "platform/AccessGrants.h"

#include "base/SystemLocations.h"
#include "base/UserDefaults.h"
#include "platform/AppSandboxFileAccess.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

bool AccessGrants::verificareSandbox()
{
    return UserDefaults::stringForKey(u"accessSandboxAcceptat"_s).size() > 1;
}

QString AccessGrants::homeFolder()
{
    const QString home = SystemLocations::realHome();
    return home.isEmpty() ? QString() : SystemLocations::underRoot(home);
}

QString AccessGrants::applicationsFolder()
{
    return SystemLocations::underRoot(u"/Applications/"_s);
}

QString AccessGrants::wholeDisk()
{
    return SystemLocations::underRoot(u"/"_s);
}

bool AccessGrants::grant(const QString& folder)
{
    // A folder that does not exist cannot be chosen, even where a wider grant would cover it.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return false;
    }
    const auto access = AppSandboxFileAccess::fileAccess();
    access->persistPermissionPath(folder);
    return access->accessFilePath(folder, true, {});
}

bool AccessGrants::permiteHomeFolder()
{
    return grant(homeFolder());
}

bool AccessGrants::permiteApplications()
{
    return grant(applicationsFolder());
}

bool AccessGrants::permiteWhole()
{
    if (!grant(wholeDisk())) {
        return false;
    }
    UserDefaults::setString(u"permisWholeHDD"_s, u"Permis"_s);
    UserDefaults::synchronize();
    return true;
}

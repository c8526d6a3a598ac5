#include "platform/AccessGrants.h"

#include "platform/FolderAccess.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

AccessGrants::AccessGrants(ScanContext context)
    : context(std::move(context))
{}

bool AccessGrants::accessStepDone() const
{
    return context.defaults->stringForKey(u"accessSandboxAcceptat"_s).size() > 1;
}

QString AccessGrants::homeFolder() const
{
    return context.locations.realHomeOnDisk();
}

QString AccessGrants::applicationsFolder() const
{
    return context.locations.underRoot(u"/Applications/"_s);
}

QString AccessGrants::wholeDisk() const
{
    return context.locations.underRoot(u"/"_s);
}

Result AccessGrants::grant(const QString& folder, const QString& needed)
{
    // A folder that does not exist cannot be chosen, even where a wider grant would cover it.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return Result::failure(u"%1 (%2 is not a folder)"_s.arg(needed, folder.isEmpty() ? u"no folder"_s : folder));
    }
    const auto access = FolderAccess::fileAccess(context);
    if (!access->withPersistentAccess(folder, {})) {
        return Result::failure(u"%1 (%2)"_s.arg(needed, access->lastProblem()));
    }
    if (!access->lastProblem().isEmpty()) {
        return Result::failure(access->lastProblem());
    }
    return Result::success();
}

Result AccessGrants::grantHomeFolder()
{
    return grant(homeFolder(), u"The application needs access to your HOME folder"_s);
}

Result AccessGrants::grantApplications()
{
    return grant(applicationsFolder(), u"The application needs access to your APPLICATIONS folder"_s);
}

Result AccessGrants::grantWholeDisk()
{
    if (Result granted = grant(wholeDisk(), u"The application needs access to your whole HDD"_s); !granted) {
        return granted;
    }
    if (!context.defaults->setString(u"permisWholeHDD"_s, u"Permis"_s)) {
        return Result::failure(u"the whole-disk grant could not be recorded in %1"_s.arg(context.defaults->fileName()));
    }
    return Result::success();
}

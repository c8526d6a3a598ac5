/*
 * Turns a grant into a folder under the scanned system's root, checks that the folder exists, then
 * asks through FolderAccess and maps its callback into a Result. request only reports through
 * `done`, and it does so exactly once on each of its paths. grantAtOnce builds on request: it
 * pre-fills a shared failure and reads it back after request returns. The whole-disk grant is the
 * only one that also writes to the context's settings after it succeeds.
 */
#include "platform/AccessGrants.h"

#include "base/Settings.h"
#include "platform/FolderAccess.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

AccessGrants::AccessGrants(ScanContext context)
    : context(std::move(context))
{}

bool AccessGrants::accessStepDone() const
{
    return context.defaults->accessStepDone();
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

QString AccessGrants::neededFor(Grant grant)
{
    switch (grant) {
    case Grant::HomeFolder:
        return u"The application needs access to your home folder"_s;
    case Grant::Applications:
        return u"The application needs access to your Applications folder"_s;
    case Grant::WholeDisk:
        break;
    }
    // The return after the switch serves WholeDisk and any value outside the enum, so every call
    // gets a text.
    return u"The application needs access to your whole HDD"_s;
}

void AccessGrants::request(Grant grant, std::function<void(Result)> done)
{
    // Any grant that is neither HomeFolder nor Applications asks for the whole disk.
    const QString folder = grant == Grant::HomeFolder     ? homeFolder()
                           : grant == Grant::Applications ? applicationsFolder()
                                                          : wholeDisk();
    const QString needed = neededFor(grant);
    // A folder that does not exist cannot be chosen, even where a wider grant would cover it.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        done(Result::failure(u"%1 (%2 is not a folder)"_s.arg(needed, folder.isEmpty() ? u"no folder"_s : folder)));
        return;
    }
    const std::shared_ptr<FolderAccess> access = FolderAccess::fileAccess(context);
    (void)access->persistPermissionPath(folder);
    // The shared settings pointer is copied into the callback, so the callback holds them itself
    // and does not reach them through this object.
    const std::shared_ptr<Settings> defaults = context.defaults;
    FolderAccess::request(access, folder, true,
                          [grant, needed, defaults, done = std::move(done)](bool granted, const QString& problem) {
                              if (!granted) {
                                  done(Result::failure(u"%1 (%2)"_s.arg(needed, problem)));
                              } else if (!problem.isEmpty()) {
                                  done(Result::failure(problem));
                              } else if (grant == Grant::WholeDisk && !defaults->setWholeDiskGranted()) {
                                  done(Result::failure(u"the whole-disk grant could not be recorded in %1"_s.arg(
                                      defaults->fileName())));
                              } else {
                                  done(Result::success());
                              }
                          });
}

Result AccessGrants::grantAtOnce(Grant grant)
{
    // Only a prompt that answers before it returns may be waited for here.
    auto outcome = std::make_shared<Result>(
        Result::failure(u"%1 (the question could not be asked here)"_s.arg(neededFor(grant))));
    // A present prompt that cannot answer at once gets the preset failure without being asked;
    // with no prompt at all, request still runs.
    if (context.accessPrompt && !context.accessPrompt->answersAtOnce()) {
        return *outcome;
    }
    // If the answer comes before request returns, it replaces the preset failure. If it comes
    // later, it lands only in the shared outcome, which the lambda keeps alive, and the caller has
    // already received the failure.
    request(grant, [outcome](Result answered) { *outcome = std::move(answered); });
    return *outcome;
}

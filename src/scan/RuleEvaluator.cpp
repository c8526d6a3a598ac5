// The rule dispatch, the locations of rule items and the operations every evaluator shares.
#include "scan/RuleEvaluator.h"

#include "base/Directory.h"
#include "base/FileContent.h"
#include "platform/AppSandboxFileAccess.h"
#include "scan/IcuRegex.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

RuleEvaluator::RuleEvaluator(std::shared_ptr<ScanRun> run, ApplicationChecks* applications)
    : run(std::move(run))
    , applications(applications)
{}

void RuleEvaluator::scanItem(const Elemente& item)
{
    permissionGranted.reset();
    switch (item.tip) {
    case 0:
        scanareDupaLocatie(item);
        break;
    case 1:
        scanareObiectDupaLocatieSemnatura(item);
        break;
    case 3:
        scanareDupaRegexLocatie(item);
        break;
    case 4:
        semnaturaInLocatieCuUnRegex(item);
        break;
    case 5:
        scaneazaToateFisiereleDinLocatieCuRegex(item);
        break;
    case 6:
        locatieCuMultipleRegexuri(item);
        break;
    case 7: {
        // The certificate checks run with access to the applications folder, whatever the item holds.
        const QString applicationsFolder = run->context.locations.underRoot(u"/Applications/"_s);
        const auto access = AppSandboxFileAccess::fileAccess(run->context, run->token);
        const bool granted = access->withPersistentAccess(applicationsFolder, [&] {
            if (applications) {
                applications->startCertificateCheck(run);
            }
        });
        // A folder that is not there holds nothing to refuse.
        if (!granted && !run->token.isCancelled() && QFileInfo::exists(applicationsFolder)) {
            run->problems.addRefused(QDir::cleanPath(applicationsFolder));
        }
        break;
    }
    case 8:
        if (applications) {
            applications->startBundleCheck(run);
        }
        break;
    case 9:
        scaneazaInExtensiileBrowser(item);
        break;
    case 10:
        verificaSemnaturaInExtensii(item);
        break;
    default:
        break;
    }
}

QString RuleEvaluator::pathAcasa() const
{
    return run->context.locations.realHomeOnDisk();
}

QString RuleEvaluator::permisiuneLocatie() const
{
    if (run->context.defaults->stringForKey(u"permisWholeHDD"_s) == u"Permis"_s) {
        return run->context.locations.underRoot(u"/"_s);
    }
    return pathAcasa();
}

QString RuleEvaluator::getLocatia(const Elemente& item) const
{
    // An item without a location names nothing: never its base folder, which a later
    // remove-all would delete.
    if (!item.path || item.path->isEmpty()) {
        return QString();
    }
    const QString& path = *item.path;
    switch (item.catrePath) {
    case 1:
        return run->context.locations.underRoot(path);
    case 0: {
        const QString home = pathAcasa();
        return home.isEmpty() ? QString() : QDir::cleanPath(home) + u'/' + path;
    }
    case 2: {
        const QString home = pathAcasa();
        if (home.isEmpty()) {
            return QString();
        }
        const QString profiles = QDir::cleanPath(home) + u"/Library/Application Support/Firefox/Profiles/"_s;
        const QStringList names = Directory::names(profiles).value_or(QStringList());
        if (names.isEmpty()) {
            return QString();
        }
        // The last profile listed is the one the rule looks in.
        return profiles + names.last() + u'/' + path;
    }
    default:
        return QString();
    }
}

QStringList RuleEvaluator::iaFisiereScaneazaDupaContinut(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        return {};
    }
    if (!info.isDir()) {
        return {QString()};
    }
    QStringList names;
    inGuardedAccess([&] {
        int error = 0;
        if (std::optional<QStringList> listed = Directory::names(path, &error)) {
            names = std::move(*listed);
        } else if (Directory::isRefusal(error)) {
            run->problems.addUnreadable(path);
        }
    });
    return names;
}

bool RuleEvaluator::verificaFisier(const QString& path, const std::optional<QString>& signature)
{
    if (!signature || signature->isEmpty()) {
        return false;
    }
    switch (FileContent::search(path, signature->toUtf8(), &run->token)) {
    case FileContent::Match::Found:
        return true;
    case FileContent::Match::Unreadable:
        run->problems.addUnreadable(path);
        return false;
    case FileContent::Match::NotFound:
        break;
    }
    return false;
}

bool RuleEvaluator::verificaUnRegex(const QString& pattern)
{
    return IcuRegex::compile(pattern) != nullptr;
}

void RuleEvaluator::adaugaDetectie(const QString& path, const std::optional<QString>& name)
{
    run->detections.append(path, name.value_or(QString()));
}

bool RuleEvaluator::inGuardedAccess(const std::function<void()>& work)
{
    if (permissionGranted) {
        if (*permissionGranted) {
            work();
        }
        return *permissionGranted;
    }
    const QString root = permisiuneLocatie();
    if (root.isEmpty()) {
        return false;
    }
    const auto access = AppSandboxFileAccess::fileAccess(run->context, run->token);
    permissionGranted = access->withPersistentAccess(root, work);
    if (*permissionGranted) {
        run->problems.addLocationRead();
    } else if (!run->token.isCancelled() && QFileInfo::exists(root)) {
        run->problems.addRefused(QDir::cleanPath(root));
    }
    return *permissionGranted;
}

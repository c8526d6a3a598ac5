// Kernel extension rules: named extension bundles, and signatures in every extension's executables.
#include "scan/RuleEvaluator.h"

using namespace Qt::StringLiterals;

namespace {

// Each root is resolved under the machine's root at every use.
const QStringList extensionRoots{u"/Library/Extensions"_s, u"/System/Library/Extensions"_s};

} // namespace

QStringList RuleEvaluator::executablesBelow(const QString& folder, const QString& inside)
{
    QStringList files;
    for (const QString& entry : filesToSearch(folder)) {
        const QString executables = folder + u'/' + entry + u'/' + inside;
        for (const QString& name : filesToSearch(executables)) {
            files.append(executables + u'/' + name);
        }
    }
    return files;
}

// The item's path is the bundle name without ".kext". Without a signature, the bundle's existence
// in either root is the detection.
void RuleEvaluator::scanKernelExtension(const RuleItem& item)
{
    for (const QString& root : extensionRoots) {
        const QString bundle = run->context.locations.underRoot(root) + u'/' + item.path.value_or(QString()) + u".kext"_s;
        if (!item.signature) {
            if (run->tree.status(bundle).exists) {
                addDetection(bundle, item.threatName);
            }
            continue;
        }
        // The executables: what lies directly inside MacOS below each entry (Contents).
        const QStringList files = executablesBelow(bundle, u"MacOS"_s);
        inGuardedAccess([&] { testFiles(files, item.signature, true, item.threatName); });
    }
}

// The signature is carried in the item's path, and an empty one tests nothing. The files tested
// are those directly inside Contents/MacOS of every extension in each root.
void RuleEvaluator::scanKernelExtensionExecutables(const RuleItem& item)
{
    if (!item.path || item.path->isEmpty()) {
        return;
    }
    for (const QString& root : extensionRoots) {
        const QStringList files = executablesBelow(run->context.locations.underRoot(root), u"Contents/MacOS"_s);
        inGuardedAccess([&] { testFiles(files, item.path, true, item.threatName); });
        // Cancellation is checked after each root, so an ongoing root's files are still finished.
        if (run->token.isCancelled()) {
            return;
        }
    }
}

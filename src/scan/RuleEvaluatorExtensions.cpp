// Kernel extension rules: named extension bundles, and signatures in every extension's executables.
#include "scan/RuleEvaluator.h"

using namespace Qt::StringLiterals;

namespace {

const QStringList extensionRoots{u"/Library/Extensions"_s, u"/System/Library/Extensions"_s};

} // namespace

void RuleEvaluator::scaneazaInExtensiileBrowser(const Elemente& item)
{
    for (const QString& root : extensionRoots) {
        const QString bundle = run->context.locations.underRoot(root) + u'/' + item.path.value_or(QString()) + u".kext"_s;
        if (!item.areContinut) {
            if (run->tree.status(bundle).exists) {
                adaugaDetectie(bundle, item.numeMalware);
            }
            continue;
        }
        // The executables: what lies directly inside MacOS below each entry (Contents).
        QStringList files;
        for (const QString& entry : iaFisiereScaneazaDupaContinut(bundle)) {
            const QString executables = bundle + u'/' + entry + u"/MacOS"_s;
            for (const QString& name : iaFisiereScaneazaDupaContinut(executables)) {
                files.append(executables + u'/' + name);
            }
        }
        inGuardedAccess([&] { testFiles(files, item.areContinut, true, item.numeMalware); });
    }
}

void RuleEvaluator::verificaSemnaturaInExtensii(const Elemente& item)
{
    if (!item.path || item.path->isEmpty()) {
        return;
    }
    for (const QString& root : extensionRoots) {
        const QString extensions = run->context.locations.underRoot(root);
        QStringList files;
        for (const QString& entry : iaFisiereScaneazaDupaContinut(extensions)) {
            const QString executables = extensions + u'/' + entry + u"/Contents/MacOS"_s;
            for (const QString& name : iaFisiereScaneazaDupaContinut(executables)) {
                files.append(executables + u'/' + name);
            }
        }
        inGuardedAccess([&] { testFiles(files, item.path, true, item.numeMalware); });
        if (run->token.isCancelled()) {
            return;
        }
    }
}

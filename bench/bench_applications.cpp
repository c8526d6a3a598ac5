// The installed-application checks over a generated "/Applications" of 300 signed bundles, with
// executables of a few megabytes each: building the application index, reading every code
// signature (headers, load commands and signature blob only), and the whole certificate and
// bundle checks of a scan. Prints the time per bundle.
//   build/bench/bench_applications [BUNDLES] [MEGABYTES]
#include "base/FileContent.h"
#include "support/TestStore.h"
#include "database/DatabaseKeys.h"
#include "database/ContainerSealer.h"
#include "database/DatabaseStore.h"
#include "platform/ApplicationIndex.h"
#include "platform/CodeSignature.h"
#include "scan/RuleEvaluator.h"
#include "support/MacTree.h"
#include "support/ScriptedAccessPrompt.h"
#include "support/SignedBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

// BUNDLES and MEGABYTES come from the first two arguments, read with std::atoi, with 300 and 3
// when absent. The run builds a fake tree, seals the two lists, and then times four stages in
// order: the index, the signature reads, the certificate check and the bundle check.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int bundles = argc > 1 ? std::atoi(argv[1]) : 300;
    const int megabytes = argc > 2 ? std::atoi(argv[2]) : 3;
    // The store of a home of its own, so the account's own is never touched.
    QTemporaryDir home;
    // This must come before the testStore() calls below, so the store folders and sealed lists are
    // made under this temporary home.
    qputenv("HOME", QFile::encodeName(home.path()));
    MacTree tree;
    // The account folder matches the "/Users/ana" home that SystemLocations is given below.
    tree.dir(u"Users/ana"_s);
    std::fprintf(stderr, "making %d bundles of %d MB ...\n", bundles, megabytes);
    QByteArray identifiers;
    for (int i = 0; i < bundles; ++i) {
        SignedBundle::Options options;
        options.bundleIdentifier = u"com.bench.app%1"_s.arg(i);
        // Megabytes shifted by 20 gives bytes: the default 3 becomes 3,145,728 bytes of code per
        // executable.
        options.codeSize = qsizetype(megabytes) << 20;
        // Every third index is universal: with 300 bundles that is 0, 3, …, 297, so 100 bundles.
        // That is the "a third universal" in the output.
        options.universal = i % 3 == 0;
        SignedBundle::write(tree.path(u"Applications/App%1.app"_s.arg(i)), options);
        // The bundle list is one identifier per line, and the whole of it is sealed into the
        // bundle database below.
        identifiers += options.bundleIdentifier.toUtf8() + '\n';
    }
    // Twenty launch agents name App7's executable, so the certificate check's record count covers
    // these launch files.
    for (int i = 0; i < 20; ++i) {
        tree.file(u"Library/LaunchAgents/agent%1.plist"_s.arg(i), "<string>/Applications/App7.app/Contents/MacOS/Maker</string>");
    }
    QDir().mkpath(testStore().certsFolder());
    QDir().mkpath(testStore().bundleFolder());
    (void)FileContent::writeAtomically(testStore().certsDatabase(), *ContainerSealer::seal("AB12CD34EF\n", DatabaseKeys::lists()));
    (void)FileContent::writeAtomically(testStore().bundleDatabase(), *ContainerSealer::seal(identifiers, DatabaseKeys::lists()));

    const SystemLocations locations(tree.root(), u"/Users/ana"_s);
    const ScannedTree scanned(tree.root());
    QElapsedTimer timer;
    timer.start();
    const ApplicationIndex index(locations, scanned);
    const double indexing = timer.nsecsElapsed() / 1e6;
    timer.restart();
    int signedCount = 0;
    for (const ApplicationIndex::Application& application : index.applications()) {
        // A bundle counts as signed only when certificateNames returns a non-empty list.
        signedCount += CodeSignature::certificateNames(scanned, application.path).isEmpty() ? 0 : 1;
    }
    const double reading = timer.nsecsElapsed() / 1e6;

    const auto run = std::make_shared<ScanRun>(
        1, ScanContext{locations, std::make_shared<Settings>(home.filePath(u"defaults.ini"_s)),
                       std::make_shared<ScriptedAccessPrompt>()});
    timer.restart();
    // The certificate check runs first. Its detection count is kept so the bundle check's own
    // records can later be found by subtraction from the shared run.
    RuleEvaluator(run, nullptr).certificateCheck();
    const double certificates = timer.nsecsElapsed() / 1e6;
    const qsizetype certificateRecords = run->detections.count();
    timer.restart();
    RuleEvaluator(run, nullptr).bundleCheck();
    const double bundleCheck = timer.nsecsElapsed() / 1e6;

    std::printf("%d bundles (%d MB executables, a third universal), %d with a valid signature\n", bundles, megabytes, signedCount);
    std::printf("application index: %.1f ms (%.3f ms per bundle)\n", indexing, indexing / bundles);
    std::printf("code signatures read and validated: %.1f ms (%.3f ms per bundle)\n", reading, reading / bundles);
    std::printf("certificate check of a scan: %.1f ms (%.3f ms per bundle), %lld records with the launch files\n",
                certificates, certificates / bundles, static_cast<long long>(certificateRecords));
    std::printf("bundle check of a scan: %.1f ms (%.3f ms per bundle), %lld records\n", bundleCheck, bundleCheck / bundles,
                static_cast<long long>(run->detections.count() - certificateRecords));
    // The exit status is 0 only when every generated bundle read as signed.
    return signedCount == bundles ? 0 : 1;
}

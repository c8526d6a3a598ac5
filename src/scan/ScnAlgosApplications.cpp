// Application rules: the threads of the certificate and bundle checks.
#include "scan/ScnAlgos.h"

bool ScnAlgos::dcrCertificate()
{
    return startCertificateCheck(run);
}

bool ScnAlgos::dcrBundle()
{
    return startBundleCheck(run);
}

bool ScnAlgos::startCertificateCheck(const std::shared_ptr<ScanRun>& scan)
{
    // Dropped while the last check is still at work, as every item of type 7 asks for the whole list.
    return verCerts.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).certificateCheck(); });
}

bool ScnAlgos::startBundleCheck(const std::shared_ptr<ScanRun>& scan)
{
    return verBundle.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).bundleCheck(); });
}

void ScnAlgos::waitForApplicationChecks()
{
    verCerts.wait();
    verBundle.wait();
}

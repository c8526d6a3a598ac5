// Application rules: the threads of the certificate and bundle checks.
#include "scan/ScanSession.h"

bool ScanSession::checkCertificates()
{
    return startCertificateCheck(run);
}

bool ScanSession::checkBundles()
{
    return startBundleCheck(run);
}

bool ScanSession::startCertificateCheck(const std::shared_ptr<ScanRun>& scan)
{
    // Dropped while the last check is still at work, as every item of type 7 asks for the whole list.
    return certificateThread.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).certificateCheck(); });
}

bool ScanSession::startBundleCheck(const std::shared_ptr<ScanRun>& scan)
{
    return bundleThread.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).bundleCheck(); });
}

void ScanSession::waitForApplicationChecks()
{
    certificateThread.wait();
    bundleThread.wait();
}

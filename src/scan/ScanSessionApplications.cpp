// Application rules: the threads of the certificate and bundle checks.
#include "scan/ScanSession.h"

bool ScanSession::dcrCertificate()
{
    return startCertificateCheck(run);
}

bool ScanSession::dcrBundle()
{
    return startBundleCheck(run);
}

bool ScanSession::startCertificateCheck(const std::shared_ptr<ScanRun>& scan)
{
    // Dropped while the last check is still at work, as every item of type 7 asks for the whole list.
    return verCerts.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).certificateCheck(); });
}

bool ScanSession::startBundleCheck(const std::shared_ptr<ScanRun>& scan)
{
    return verBundle.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).bundleCheck(); });
}

void ScanSession::waitForApplicationChecks()
{
    verCerts.wait();
    verBundle.wait();
}

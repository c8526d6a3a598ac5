// Application rules: the threads of the certificate and bundle checks.
#include "scan/ScanSession.h"

bool ScanSession::startCertificateCheck(const std::shared_ptr<ScanRun>& scan)
{
    // Every item of type 7 asks for the whole list: it is checked once a scan, however many items
    // ask and whenever they ask, so an application is never reported twice.
    if (scan->certificateCheckAsked.exchange(true)) {
        return false;
    }
    return certificateThread.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).certificateCheck(); });
}

bool ScanSession::startBundleCheck(const std::shared_ptr<ScanRun>& scan)
{
    if (scan->bundleCheckAsked.exchange(true)) {
        return false;
    }
    return bundleThread.start(scan->token, [scan] { RuleEvaluator(scan, nullptr).bundleCheck(); });
}

void ScanSession::waitForApplicationChecks()
{
    certificateThread.wait();
    bundleThread.wait();
}

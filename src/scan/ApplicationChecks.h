#pragma once

#include "scan/ScanRun.h"

#include <memory>

// The checks of installed applications (rule types 7 and 8): each runs over its whole list on a
// thread of its own, one at a time; a start while one is at work is dropped (false).
class ApplicationChecks {
public:
    virtual bool startCertificateCheck(const std::shared_ptr<ScanRun>& run) = 0;
    virtual bool startBundleCheck(const std::shared_ptr<ScanRun>& run) = 0;
    // Waits until the checks started have returned.
    virtual void waitForApplicationChecks() = 0;

protected:
    ~ApplicationChecks() = default;
};

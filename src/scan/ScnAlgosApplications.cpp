// Application rules: installed applications against the bundle and certificate lists.
#include "scan/ScnAlgos.h"

void ScnAlgos::dcrCertificate()
{
    if (!verCerts.isCurrent()) {
        verCerts.start([this] { dcrCertificate(); });
        return;
    }
}

void ScnAlgos::dcrBundle()
{
    if (!verBundle.isCurrent()) {
        verBundle.start([this] { dcrBundle(); });
        return;
    }
}

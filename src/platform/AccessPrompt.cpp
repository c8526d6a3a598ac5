/*
 * A mutex-guarded set holds folders granted for this run, and any thread may add or query it.
 */
#include "platform/AccessPrompt.h"

void AccessPrompt::grantForThisRun(const QString& folder)
{
    QMutexLocker lock(&mutex);
    runGrants.insert(folder);
}

bool AccessPrompt::grantedForThisRun(const QString& folder) const
{
    QMutexLocker lock(&mutex);
    return runGrants.contains(folder);
}

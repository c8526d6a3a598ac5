#include "TestApplicationRules.h"
#include "TestLocationRules.h"
#include "TestPatternRules.h"
#include "TestScanSession.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestScanSession, TestLocationRules, TestPatternRules, TestApplicationRules>(argc, argv);
}

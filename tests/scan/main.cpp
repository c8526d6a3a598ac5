#include "TestLocationRules.h"
#include "TestScanSession.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestScanSession, TestLocationRules>(argc, argv);
}

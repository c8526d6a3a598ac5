/*
 * Runs the command-line, terminal, scan outcome and persistence test classes through runTests.
 */
#include "TestCli.h"
#include "TestScanOutcome.h"
#include "TestPersistence.h"
#include "TestTerminal.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestCli, TestTerminal, TestScanOutcome, TestPersistence>(argc, argv);
}

/*
 * Runs the TestQuarantine tests via runTests, returning its result as the exit code.
 */
#include "TestQuarantine.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestQuarantine>(argc, argv);
}

/*
 * Runs the TestCleaner slots through runTests.
 */
#include "TestCleaner.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestCleaner>(argc, argv);
}

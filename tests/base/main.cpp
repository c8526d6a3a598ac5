/*
 * Runs the TestBase slots through runTests.
 */
#include "TestBase.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestBase>(argc, argv);
}

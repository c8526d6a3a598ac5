/*
 * Entry point: hands the command-line arguments to runTests for TestRealtime.
 */
#include "TestRealtime.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestRealtime>(argc, argv);
}

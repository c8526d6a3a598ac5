/*
 * Runs the database tool's test slots through the shared test entry point.
 */
#include "TestDbTool.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestDbTool>(argc, argv);
}

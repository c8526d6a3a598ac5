#include "TestCli.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestCli>(argc, argv);
}

#include "TestBase.h"
#include "TestSignatureSet.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestBase, TestSignatureSet>(argc, argv);
}

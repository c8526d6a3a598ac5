#include "TestBase.h"
#include "TestScannedTree.h"
#include "TestSignatureSet.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestBase, TestScannedTree, TestSignatureSet>(argc, argv);
}

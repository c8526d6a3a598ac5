#include "TestCodeSignature.h"
#include "TestFileAccess.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestFileAccess, TestCodeSignature>(argc, argv);
}

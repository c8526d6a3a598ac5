/*
 * Runs the file-access, code-signature, property-list and scanned-tree test classes in one
 * executable.
 */
#include "TestCodeSignature.h"
#include "TestFileAccess.h"
#include "TestPropertyList.h"
#include "TestScannedTree.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestFileAccess, TestCodeSignature, TestPropertyList, TestScannedTree>(argc, argv);
}

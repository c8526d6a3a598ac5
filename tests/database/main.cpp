/*
 * Runs the four database test classes in one executable through the shared runTests helper.
 */
#include "TestRuleDocumentParser.h"
#include "TestDatabaseStore.h"
#include "TestRNCryptor.h"
#include "TestUpdate.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestRuleDocumentParser, TestRNCryptor, TestDatabaseStore, TestUpdate>(argc, argv);
}

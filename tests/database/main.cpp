#include "TestDataController.h"
#include "TestDatabaseStore.h"
#include "TestRNCryptor.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTests<TestDataController, TestRNCryptor, TestDatabaseStore>(argc, argv);
}

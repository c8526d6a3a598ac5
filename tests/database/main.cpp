#include "TestDataController.h"
#include "support/TestMain.h"

int main(int argc, char** argv) {
    return runTests<TestDataController>(argc, argv);
}

#include "TestSupport.h"
#include "TestWindow.h"
#include "support/TestMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return runTestsIn<QApplication, TestWindow, TestSupport>(argc, argv);
}

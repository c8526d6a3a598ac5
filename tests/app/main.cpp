/*
 * Runs the application-level test classes (window, scan controller, support, undeletable items and
 * update section) in one program under a single QApplication through runTestsIn.
 */
#include "TestScanController.h"
#include "TestSupport.h"
#include "TestUndeletable.h"
#include "TestUpdateSection.h"
#include "TestWindow.h"
#include "support/TestMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    return runTestsIn<QApplication, TestWindow, TestScanController, TestSupport, TestUndeletable, TestUpdateSection>(argc, argv);
}

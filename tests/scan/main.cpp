/*
 * Runs all ten scan test classes in one program: runTestsIn gets a QGuiApplication type and the
 * classes with the command line, and its result becomes the exit status.
 */
#include "TestApplicationRules.h"
#include "TestEngineScan.h"
#include "TestEngineService.h"
#include "TestLocationRules.h"
#include "TestPatternRules.h"
#include "TestResults.h"
#include "TestScanSession.h"
#include "TestSignatureSet.h"
#include "TestVerdictCache.h"
#include "TestYaraRules.h"
#include "support/TestMain.h"

int main(int argc, char** argv)
{
    return runTestsIn<QGuiApplication, TestScanSession, TestResults, TestLocationRules, TestPatternRules, TestApplicationRules, TestEngineScan, TestEngineService, TestYaraRules, TestSignatureSet, TestVerdictCache>(argc, argv);
}

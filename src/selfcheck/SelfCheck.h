#pragma once

// The command-line self-check modes. Each one returns the process exit code: 0 when every
// check passed, otherwise the code of the first check that failed.
int runMvpSmokeTest();
int runThemeSmokeTest();
int runFunctionalRegressionSmokeTest();

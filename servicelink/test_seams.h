// The one gate of the test-only overrides that come from the environment (the NORVANE_TEST_*
// variables the README lists). Only a build configured for tests (the CMake option
// NORVANE_TEST_SEAMS, which scripts/test turns on) reads them; in any other build, the program
// scripts/run makes among them, every such variable reads as unset, so a user's environment can
// neither move the service port nor shorten a wait.
#ifndef NORVANE_SERVICELINK_TEST_SEAMS_H
#define NORVANE_SERVICELINK_TEST_SEAMS_H

// The variable's value in a build for tests; null, as if it were unset, in any other build.
const char *TestSeamVariableGet(const char *pscName);

#endif

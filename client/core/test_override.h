// The test-only overrides of the client's fixed values that come from the environment (the
// README lists them), read one way; only a build configured for tests sees them
// (servicelink/test_seams.h).
#ifndef NORVANE_CLIENT_CORE_TEST_OVERRIDE_H
#define NORVANE_CLIENT_CORE_TEST_OVERRIDE_H

#include <cstdint>

// The variable's value when it is a whole decimal number from llMin to llMax, written with at
// most as many digits as llMax; the fixed value llDefault when the variable is not set, or (with
// a WARN line "<pscLogTag>[<variable> is not a number from <min> to <max>, ignored]") when it
// holds anything else. A value taken is logged as "<pscLogTag>[<variable> is <value>]".
int64_t TestOverrideNumber(const char *pscVariable, int64_t llMin, int64_t llMax, int64_t llDefault,
                           const char *pscLogTag);

#endif

// An outside tool a test runs as a judge (unzip, python3): started without a shell, its output
// kept in a file, waited for to its end.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/child_process.h"

// The tool's exit code, or -1 (with a test failure saying why) when it could not start, did not
// end within two minutes or was ended by a signal.
inline int RunTool(const std::vector<std::string> &vArgv, const std::string &strOutput) {
    ChildProcess stChild;
    ChildSpec stSpec;
    stSpec.vArgv = vArgv;
    stSpec.strOutput = strOutput;
    if (!stChild.Start(stSpec)) {
        ADD_FAILURE() << stChild.Error();
        return -1;
    }
    if (!stChild.WaitExit(std::chrono::seconds(120))) {
        ADD_FAILURE() << vArgv[0] << " did not end";
        return -1;
    }
    if (!WIFEXITED(stChild.Status())) {
        ADD_FAILURE() << vArgv[0] << ": " << stChild.Describe();
        return -1;
    }
    return WEXITSTATUS(stChild.Status());
}

// The most memory a process has held resident so far (VmHWM), read from outside it: what a start
// that reads a huge file whole shows however fast or slow the machine is.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// In kB; 0 when it cannot be read (the process is gone).
inline uint64_t PeakResidentKb(pid_t iPid) {
    std::ifstream stIn("/proc/" + std::to_string(iPid) + "/status");
    for (std::string strLine; std::getline(stIn, strLine);) {
        if (strLine.rfind("VmHWM:", 0) == 0) {
            std::istringstream stValue(strLine.substr(6));
            uint64_t ullKb = 0;
            stValue >> ullKb;
            return ullKb;
        }
    }
    return 0;
}

// Whole files as text, byte for byte.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

// What the file holds; "" when it cannot be read.
inline std::string ReadAll(const std::string &strPath) {
    std::ifstream stIn(strPath, std::ios::binary);
    std::stringstream stText;
    stText << stIn.rdbuf();
    return stText.str();
}

// Makes the file hold exactly strText.
inline void WriteAll(const std::string &strPath, const std::string &strText) {
    std::ofstream stOut(strPath, std::ios::binary | std::ios::trunc);
    stOut.write(strText.data(), static_cast<std::streamsize>(strText.size()));
}

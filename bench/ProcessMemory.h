#pragma once
// A figure of this process's memory from /proc/self/status, in MiB
// ("VmHWM:" the peak resident size, "VmRSS:" the current one).
#include <cstring>
#include <fstream>
#include <string>

inline double procStatusMB(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

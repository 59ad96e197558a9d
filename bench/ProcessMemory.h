#pragma once
// A figure of this process's memory from /proc/self/status, in MiB
// ("VmHWM:" the peak resident size, "VmRSS:" the current one), and the
// processor time and pages it has been given so far.
#include <sys/resource.h>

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

// The processor time all of this process's threads have spent so far, in
// milliseconds (user and system): a waiting thread adds nothing, so the
// figure moves less with the machine's load than the time on the clock.
inline double processorMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 + (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
}

// The minor page faults of all of this process's threads so far: each page
// of fresh memory first touched is one (a count the machine's load leaves
// as it is, where a time moves with it).
inline double minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

// Starts the peak resident size ("VmHWM:") again from the current one, so
// that a later reading is the peak of what came after (false where the
// kernel does not allow it).
inline bool resetPeakMemory()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    return bool(f.flush());
}

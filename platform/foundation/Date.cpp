/*
 * Reads the system clock, cut to whole microseconds, as a Date in seconds.
 */
#include "platform/foundation/Date.h"

#include <chrono>

Date Date::now()
{
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date(static_cast<double>(us) / 1e6);
}

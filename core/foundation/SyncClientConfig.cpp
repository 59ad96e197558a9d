/*
 * Keeps one process-wide configuration behind a mutex and hands out copies, so a reader sees no
 * half-written value.
 */
#include "core/foundation/SyncClientConfig.h"

#include <mutex>

namespace {
std::mutex gMutex;
SyncClientConfig gConfig;
}

SyncClientConfig syncClientConfig()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gConfig;
}

void setSyncClientConfig(const SyncClientConfig& config)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gConfig = config;
}

// The platform logging library: what the hardware modules call.
#pragma once

constexpr int ORVANE_LOG_DEBUG = 3;
constexpr int ORVANE_LOG_ERROR = 6;

extern "C" __attribute__((visibility("default"))) int __orvane_log_print(int priority, const char* tag,
                                                                         const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Time formatting shared by the engine's information text and the program.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace trelvane {

// A microsecond count as hh:mm:ss.mmm; the hours are not limited to two digits.
inline std::string TimeText(int64_t us)
{
    char buf[64];
    std::snprintf(buf,
                  sizeof buf,
                  "%.2" PRId64 ":%.2" PRId64 ":%.2" PRId64 ".%.3" PRId64,
                  static_cast<int64_t>(us / 3600000000LL),
                  static_cast<int64_t>((us / 60000000LL) % 60),
                  static_cast<int64_t>((us / 1000000LL) % 60),
                  static_cast<int64_t>((us % 1000000LL) * 1000 / 1000000));
    return buf;
}

} // namespace trelvane

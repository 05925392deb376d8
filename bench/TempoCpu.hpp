#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace orvanto {

// Nanoseconds of CPU a process has used, all its threads, from its stat
// (in clock ticks of 10 ms); with `figli`, also what the children it has
// reaped used.
inline std::optional<std::int64_t> tempoCpu(pid_t pid, bool figli = false) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    std::int64_t utime = 0, stime = 0, cutime = 0, cstime = 0;
    // Fields 3 to 13, then utime, stime, cutime and cstime.
    for (int i = 3; i <= 13; ++i) rest >> field;
    if (!(rest >> utime >> stime >> cutime >> cstime)) return std::nullopt;
    return (utime + stime + (figli ? cutime + cstime : 0)) * (1'000'000'000 / ::sysconf(_SC_CLK_TCK));
}

} // namespace orvanto

#pragma once

#include <algorithm>
#include <vector>

namespace orvanto {

// The median and the 99th percentile of a run's times.
struct Misure {
    double mediana;
    double p99;
};

inline Misure misure(std::vector<double> tempi) {
    std::sort(tempi.begin(), tempi.end());
    return {tempi[tempi.size() / 2], tempi[tempi.size() * 99 / 100]};
}

} // namespace orvanto

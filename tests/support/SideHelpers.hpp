#pragma once

// One helper process per simulated machine, read through the lines it prints.

#include "support/TwoMachines.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace orvanto {

// The lines of `log` that begin with `start`, without it.
inline std::vector<std::string> lines(const std::string& log, const std::string& start) {
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0) found.push_back(line.substr(start.size()));
    return found;
}

class SideHelpers {
public:
    // Starts argv on each side as that side's user.
    SideHelpers(TwoMachines& machines, const std::vector<std::string>& argv,
                const std::vector<std::string>& extra = {}) {
        for (auto* side : {&machines.receiver(), &machines.sender()})
            helpers_[side] = machines.start(*side, side->name, argv, extra);
    }

    MachineProcess& operator[](const TwoMachines::Side& side) { return *helpers_.at(&side); }
    std::string log(const TwoMachines::Side& side) const { return helpers_.at(&side)->log(); }
    std::size_t count(const TwoMachines::Side& side, const std::string& start) const {
        return lines(log(side), start).size();
    }

private:
    std::map<const TwoMachines::Side*, std::unique_ptr<MachineProcess>> helpers_;
};

} // namespace orvanto

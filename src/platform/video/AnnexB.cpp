#include "platform/video/AnnexB.hpp"

#include <cstddef>

namespace orvanto::AnnexB {
namespace {

// Offset of the next 00 00 01 at or after `from`, or the size when none.
std::size_t nextStartCode(std::span<const std::uint8_t> in, std::size_t from) {
    std::size_t i = from;
    while (i + 2 < in.size()) {
        // A third byte above 1 rules out a start code at i, i+1 and i+2.
        if (in[i + 2] > 1) {
            i += 3;
        } else if (in[i + 2] == 1 && in[i + 1] == 0 && in[i] == 0) {
            return i;
        } else {
            ++i;
        }
    }
    return in.size();
}

} // namespace

bool rewriteStartCodes(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out) {
    out.clear();
    std::size_t code = nextStartCode(in, 0);
    if (code == in.size()) return false;
    for (std::size_t i = 0; i < code; ++i) {
        if (in[i] != 0) return false;
    }
    out.reserve(in.size() + in.size() / 64 + 4);
    while (code < in.size()) {
        std::size_t begin = code + 3;
        std::size_t next = nextStartCode(in, begin);
        std::size_t end = next;
        while (end > begin && in[end - 1] == 0) --end;
        if (end > begin) {
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(begin),
                       in.begin() + static_cast<std::ptrdiff_t>(end));
        }
        code = next;
    }
    return !out.empty();
}

} // namespace orvanto::AnnexB

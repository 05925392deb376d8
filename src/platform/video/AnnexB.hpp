#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvanto::AnnexB {

// Rewrites an Annex-B access unit so that every NAL unit sits behind the
// 4-byte start code 00 00 00 01: encoders put 3-byte codes before most NAL
// units and our receiver reads only 4-byte ones. Zero bytes between a NAL
// unit and the next start code are padding and are left out. `out` is
// replaced. False, with `out` empty, when the bytes are not Annex-B: no
// start code, data other than zero padding before the first one, or no
// NAL unit at all.
bool rewriteStartCodes(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);

} // namespace orvanto::AnnexB

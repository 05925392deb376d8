#pragma once

#include <QDateTime>
#include <optional>
#include <string>

namespace orvanto {

// One lasting answer about a peer, in the neutral form every feature builds
// from its own store for the decisions band and sheet.
struct PCDecision {
    // `pinned`: no answer, but a receiver whose key this computer keeps
    // since it sent there; the sheet lists it, the band does not count it.
    enum class Kind { allowedAlways, denied, pinned };

    // The feature's key for the peer in its store, reported back on removal.
    std::string id;
    std::string macName;
    // A short detail the feature composes (link kind, device kind, ...).
    std::string transport;
    // None where the store kept no time.
    std::optional<QDateTime> date;
    Kind kind = Kind::allowedAlways;

    bool operator==(const PCDecision&) const = default;
};

} // namespace orvanto

#include "receiver/pipeline/LossWindow.hpp"

#include "receiver/pipeline/PacketReassembler.hpp"

namespace orvanto {

namespace {

using namespace std::chrono_literals;

constexpr auto durata = 2s;
constexpr auto maturita = 300ms;
constexpr auto silenzio = 1s;

} // namespace

bool FrameLossInfo::markPacket(std::uint16_t index) {
    const std::size_t word = index / 64;
    if (maschera.size() <= word) maschera.resize(word + 1, 0);
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    const bool nuovo = (maschera[word] & bit) == 0;
    maschera[word] |= bit;
    return nuovo;
}

std::optional<LossWindow::Restart> LossWindow::noteVideoPacket(const PacketHeader& header, Clock::TimePoint now) {
    if (header.isKeepalive() || header.isAck() || header.isCursor()) return std::nullopt;
    // Indices past what the reassembler takes would only grow the mask: such
    // a frame is lost all the same, as its first datagrams record.
    if (header.packetIndex >= PacketReassembler::maxPacketCount) return std::nullopt;
    ultimoPacchettoVideo_ = now;
    prune(now);

    std::optional<Restart> restart;
    if (!frames_.empty() && header.frameID < frames_.begin()->first &&
        frames_.begin()->first - header.frameID >= restartDistance) {
        restart = Restart{header.frameID, frames_.rbegin()->first};
        frames_.clear();
        viste_.clear();
        ultimo_ = frames_.end();
    }

    const int attesi = std::min<int>(header.totalPackets, PacketReassembler::maxPacketCount);
    // A frame's datagrams come one after the other: most find the entry of the one before.
    const auto found =
        ultimo_ != frames_.end() && ultimo_->first == header.frameID ? ultimo_ : frames_.find(header.frameID);
    if (found != frames_.end()) {
        ultimo_ = found;
        FrameLossInfo& info = found->second.info;
        if (info.markPacket(header.packetIndex)) ++info.pacchettiRicevuti;
        if (attesi > 0) info.pacchettiAttesi = attesi;
        return restart;
    }
    if (frames_.size() >= maxEntries) {
        frames_.erase(frames_.begin());
        ultimo_ = frames_.end();
        ++evicted_;
        // Sights of entries gone are dropped before they outnumber the live ones.
        if (viste_.size() >= 2 * maxEntries)
            std::erase_if(viste_, [&](const Vista& vista) { return !viva(vista); });
    }
    FrameLossInfo info{now, attesi, 1, {}};
    info.markPacket(header.packetIndex);
    const std::uint64_t numero = prossimoNumero_++;
    ultimo_ = frames_.emplace(header.frameID, Voce{std::move(info), numero}).first;
    viste_.push_back({now, header.frameID, numero});
    return restart;
}

bool LossWindow::viva(const Vista& vista) const {
    const auto found = frames_.find(vista.frameID);
    return found != frames_.end() && found->second.numero == vista.numero;
}

void LossWindow::prune(Clock::TimePoint now) {
    if (frames_.empty()) return;
    const auto cutoff = now - durata;
    if (frames_.begin()->second.info.primaVista >= cutoff) return;
    for (; !viste_.empty() && viste_.front().primaVista < cutoff; viste_.pop_front())
        if (viva(viste_.front())) frames_.erase(viste_.front().frameID);
    ultimo_ = frames_.end();
}

float LossWindow::lossPercent() {
    const auto now = clock_.now();
    prune(now);
    if (frames_.size() < 2 || !ultimoPacchettoVideo_ || now - *ultimoPacchettoVideo_ > silenzio) return 0;
    const std::uint64_t span = std::uint64_t{frames_.rbegin()->first} - frames_.begin()->first + 1;
    const std::uint64_t maiVisti = span > frames_.size() ? span - frames_.size() : 0;
    std::uint64_t maturi = 0;
    std::uint64_t completi = 0;
    for (const auto& [id, voce] : frames_) {
        const FrameLossInfo& info = voce.info;
        if (now - info.primaVista < maturita) continue;
        ++maturi;
        if (info.isComplete()) ++completi;
    }
    const std::uint64_t considerati = maiVisti + maturi;
    if (considerati == 0) return 0;
    return static_cast<float>(static_cast<double>(maiVisti + maturi - completi) / static_cast<double>(considerati) *
                              100.0);
}

std::optional<std::uint32_t> LossWindow::minFrameID() const {
    if (frames_.empty()) return std::nullopt;
    return frames_.begin()->first;
}

std::optional<std::uint32_t> LossWindow::maxFrameID() const {
    if (frames_.empty()) return std::nullopt;
    return frames_.rbegin()->first;
}

const FrameLossInfo* LossWindow::frame(std::uint32_t frameID) const {
    const auto found = frames_.find(frameID);
    return found == frames_.end() ? nullptr : &found->second.info;
}

} // namespace orvanto

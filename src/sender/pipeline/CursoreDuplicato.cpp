#include "sender/pipeline/CursoreDuplicato.hpp"

#include "foundation/Decimale.hpp"

#include <cmath>

namespace orvanto::CursoreDuplicato {
namespace {

std::string schermo(std::uint32_t id) {
    return id == 0 ? "nessuno" : std::to_string(id);
}

std::string intero(double valore) {
    return std::to_string(static_cast<long long>(std::trunc(valore)));
}

std::string rettangolo(const Cornice& c) {
    return intero(c.x) + "," + intero(c.y) + " " + intero(c.width) + "×" + intero(c.height);
}

std::string misura(const std::optional<std::pair<double, double>>& m, const char* unita) {
    if (!m) return std::string(unita) + " ?";
    return intero(m->first) + "×" + intero(m->second) + " " + unita;
}

} // namespace

SeguitoCursore seguito(std::uint32_t sotto, std::uint32_t virtuale, const RelazioneSchermi& copiaDi,
                       const RelazioneSchermi& primarioDi) {
    if (sotto == virtuale) return {SeguitoCursore::Virtuale{}};
    if (sotto == 0 || virtuale == 0) return {SeguitoCursore::Nascosto{}};
    const std::uint32_t ms = copiaDi(sotto), mv = copiaDi(virtuale);
    const std::uint32_t capoSotto = ms != 0 ? ms : sotto, capoVirtuale = mv != 0 ? mv : virtuale;
    if (capoSotto == capoVirtuale) return {SeguitoCursore::Duplicato{ms, mv}};
    if (ms == 0 && mv == 0) return {SeguitoCursore::Nascosto{}};
    const std::uint32_t ps = primarioDi(capoSotto), pv = primarioDi(capoVirtuale);
    // A display in no mirror set has no primary: the pointer is simply
    // elsewhere, not in a group we fail to recognise.
    if (ps == 0) return {SeguitoCursore::Nascosto{}};
    if (ps == pv) return {SeguitoCursore::Duplicato{ms, mv}};
    return {SeguitoCursore::NonRiconosciuto{ms, mv, ps, pv}};
}

std::string rigaComincia(const Lettura& l) {
    auto si = [](bool valore) { return valore ? "sì" : "no"; };
    return "🖱 cursore in duplicazione: lo seguo — sotto il puntatore lo schermo " + schermo(l.sotto) +
           " (copia di " + schermo(l.copiaDiSotto) + " · in un gruppo: " + si(l.inGruppoSotto) +
           " · primario " + schermo(l.primarioSotto) + "), virtuale " + schermo(l.virtuale) + " (copia di " +
           schermo(l.copiaDelVirtuale) + " · in un gruppo: " + si(l.inGruppoVirtuale) + " · primario " +
           schermo(l.primarioVirtuale) + ") · cornice sotto il puntatore " + rettangolo(l.cornice) +
           " punti, scala " + decimale(l.scala) + "× · virtuale " + misura(l.virtualePunti, "punti") + ", " +
           misura(l.virtualePixel, "pixel") + ", bordi " + rettangolo(l.bordiVirtuale) + " · principale " +
           schermo(l.principale) + " · RandR: " + std::to_string(l.schermi);
}

std::string rigaSmette(std::uint32_t era, std::uint32_t virtuale, const std::optional<SeguitoCursore>& ora,
                       std::uint32_t sotto) {
    std::string motivo;
    if (!ora)
        motivo = "il tracciatore si è fermato";
    else if (std::holds_alternative<SeguitoCursore::Virtuale>(ora->caso))
        motivo = "ora sotto il puntatore c'è lo schermo virtuale stesso: come in estensione";
    else if (std::holds_alternative<SeguitoCursore::NonRiconosciuto>(ora->caso))
        motivo =
            "ora il puntatore è sullo schermo " + schermo(sotto) + ": " + testoGruppo(*ora) + ": nascosto";
    else
        motivo = "ora il puntatore è sullo schermo " + schermo(sotto) +
                 ", fuori dal gruppo del virtuale: nascosto";
    return "🖱 cursore in duplicazione: smetto di seguirlo (era sullo schermo " + schermo(era) +
           ", virtuale " + schermo(virtuale) + ") — " + motivo;
}

std::string rigaNonRiconosciuto(std::uint32_t sotto, std::uint32_t virtuale, const SeguitoCursore& seguito) {
    return "🖱 cursore in duplicazione: nascosto — sotto il puntatore lo schermo " + schermo(sotto) +
           ", virtuale " + schermo(virtuale) + ": " + testoGruppo(seguito);
}

std::string testoGruppo(const SeguitoCursore& seguito) {
    const auto* gruppo = std::get_if<SeguitoCursore::NonRiconosciuto>(&seguito.caso);
    if (!gruppo) return "?";
    return "gruppo duplicato senza il virtuale, o non riconosciuto (sotto copia di " +
           schermo(gruppo->copiaDiSotto) + ", virtuale copia di " + schermo(gruppo->copiaDelVirtuale) +
           " · primari dei capi " + schermo(gruppo->primarioSotto) + " e " +
           schermo(gruppo->primarioVirtuale) + ")";
}

} // namespace orvanto::CursoreDuplicato

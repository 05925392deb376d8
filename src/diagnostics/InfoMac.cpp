#include "diagnostics/InfoMac.hpp"

#include "foundation/AppVersion.hpp"
#include "foundation/Testo.hpp"
#include "platform/machine/MachineInfo.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <sys/utsname.h>

namespace orvanto::InfoMac {

namespace {

std::vector<std::string> pezzi(std::string_view testo) {
    std::vector<std::string> parti;
    for (;;) {
        const auto barra = testo.find('|');
        parti.emplace_back(testo.substr(0, barra));
        if (barra == std::string_view::npos) return parti;
        testo.remove_prefix(barra + 1);
    }
}

// The TXT item is "mac=" and the record: 255 bytes at most.
constexpr std::size_t spazioRecord = 255 - 4;
constexpr std::size_t campi = 5;
constexpr std::size_t lunghezzaCompatta = 24;

void sostituisci(std::string& testo, std::string_view cosa, std::string_view con) {
    for (auto dove = testo.find(cosa); dove != std::string::npos; dove = testo.find(cosa, dove + con.size()))
        testo.replace(dove, cosa.size(), con);
}

// A field of the record: one line, no separator, valid UTF-8 (bytes of a
// broken sequence become "?").
std::string campo(std::string_view testo) {
    std::string pulito = Testo::senzaControlli(testo);
    std::erase(pulito, '|');
    if (!Testo::utf8Valido(pulito))
        for (char& c : pulito)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    return pulito;
}

// At most `massimo` bytes, never inside a character.
std::string tagliato(std::string testo, std::size_t massimo) {
    if (testo.size() <= massimo) return testo;
    std::size_t fine = massimo;
    while (fine > 0 && (static_cast<unsigned char>(testo[fine]) & 0xC0) == 0x80) --fine;
    testo.resize(fine);
    return testo;
}

} // namespace

Valori leggi(const MachineInfo& macchina, std::string versioneApp) {
    Valori v;
    v.identificatore = macchina.modelIdentifier().value_or("?");
    v.nomeCommerciale = macchina.modelName().value_or(v.identificatore);
    v.processore = processorePulito(macchina.processorBrand().value_or(""));
    v.versioneMacOS = macchina.osVersion().value_or("?");
    v.versioneApp = std::move(versioneApp);
    return v;
}

const Valori& valori() {
    static const Valori questi = [] {
        const std::string_view build = AppVersion::build();
        return leggi(MachineInfo::system(), std::string(AppVersion::current) + " (" +
                                                std::string(build.empty() ? "?" : build) + ")");
    }();
    return questi;
}

std::string descrizioneBreve(const Valori& v) { return v.nomeCommerciale + " · " + v.processore; }

std::string descrizioneBreve() { return descrizioneBreve(valori()); }

std::string descrizione(const Valori& v, std::string_view macchina) {
    return v.identificatore + " · " + v.versioneMacOS + " · Orvanto " + v.versioneApp + " · " + std::string(macchina);
}

std::string descrizione() {
    static const std::string macchina = [] {
        utsname sistema{};
        return ::uname(&sistema) == 0 ? std::string(sistema.machine) : std::string("?");
    }();
    return descrizione(valori(), macchina);
}

std::string processorePulito(std::string_view marca) {
    std::string testo(marca);
    for (const std::string_view marchio : {"(R)", "(TM)", "(r)", "(tm)"})
        sostituisci(testo, marchio, "");
    if (const auto cpu = testo.find(" CPU @"); cpu != std::string::npos) testo.resize(cpu);
    std::string unito;
    std::size_t inizio = 0;
    while (inizio < testo.size()) {
        const auto spazio = std::min(testo.find(' ', inizio), testo.size());
        if (spazio > inizio) unito += (unito.empty() ? "" : " ") + testo.substr(inizio, spazio - inizio);
        inizio = spazio + 1;
    }
    return unito.empty() ? "?" : unito;
}

std::string perAnnuncio(const Valori& v) {
    std::array<std::string, campi> parti{campo(v.identificatore), campo(v.versioneMacOS), campo(v.versioneApp),
                                         campo(v.nomeCommerciale), campo(v.processore)};
    // The largest common cap that fits: short fields stay whole, only the
    // longest ones give way.
    const std::size_t spazio = spazioRecord - (campi - 1);
    std::size_t tetto = 0;
    for (const auto& parte : parti) tetto = std::max(tetto, parte.size());
    const auto occupato = [&](std::size_t t) {
        std::size_t somma = 0;
        for (const auto& parte : parti) somma += std::min(parte.size(), t);
        return somma;
    };
    while (occupato(tetto) > spazio) --tetto;
    std::string record;
    for (std::size_t i = 0; i < campi; ++i) record += (i == 0 ? "" : "|") + tagliato(std::move(parti[i]), tetto);
    return record;
}

std::string perAnnuncio() { return perAnnuncio(valori()); }

std::string modelloCompatto(std::string_view nomeCommerciale) {
    std::string_view primo = nomeCommerciale;
    for (std::string_view resto = nomeCommerciale; !resto.empty();) {
        const auto parentesi = resto.find('(');
        const auto pezzo = resto.substr(0, parentesi);
        if (!pezzo.empty()) {
            primo = pezzo;
            break;
        }
        if (parentesi == std::string_view::npos) break;
        resto.remove_prefix(parentesi + 1);
    }
    std::string compatto;
    for (const char c : primo) {
        if (c == ',') compatto += '-';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') compatto += c;
        if (compatto.size() == lunghezzaCompatta) break;
    }
    return compatto.empty() ? "Mac" : compatto;
}

std::string modelloCompatto() { return modelloCompatto(valori().nomeCommerciale); }

std::optional<std::string> daAnnuncio(std::string_view annuncio) {
    const std::string pulito = Testo::senzaControlli(annuncio);
    const auto parti = pezzi(pulito);
    if (parti.size() < 2 || parti[0].empty() || parti[1].empty()) return std::nullopt;
    const auto parte = [&](std::size_t i) { return i < parti.size() ? parti[i] : std::string(); };
    const std::string& identificatore = parti[0];

    std::string riga = parte(3).empty() ? identificatore : parte(3);
    if (!parte(4).empty()) riga += " · " + parte(4);
    riga += " · " + identificatore + " · macOS " + parti[1];
    if (!parte(2).empty()) riga += " · Orvanto " + parte(2);
    return riga;
}

} // namespace orvanto::InfoMac

#include "foundation/network/Percorsi.hpp"

#include "platform/crypto/Crypto.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <arpa/inet.h>

namespace orvanto::Percorsi {

namespace {

// The address as a number, for dotted-decimal IPv4 text only.
std::optional<std::uint32_t> ipv4(std::string_view testo) {
    // inet_pton reads up to a NUL: "1.2.3.4\0..." must not pass with its tail kept.
    if (testo.find('\0') != std::string_view::npos)
        return std::nullopt;
    in_addr indirizzo{};
    if (::inet_pton(AF_INET, std::string(testo).c_str(), &indirizzo) != 1)
        return std::nullopt;
    return ntohl(indirizzo.s_addr);
}

constexpr std::size_t limiteTesto = 240;
constexpr int pezziLetti = 16;

constexpr std::array<std::pair<TipoCollegamento::Case, std::string_view>, 4> codici{{
    {TipoCollegamento::thunderbolt, "tb"},
    {TipoCollegamento::ethernet, "eth"},
    {TipoCollegamento::altro, "cavo"},
    {TipoCollegamento::wifi, "wifi"},
}};

std::optional<std::string_view> codiceDi(TipoCollegamento tipo) {
    for (const auto& [caso, codice] : codici)
        if (caso == tipo)
            return codice;
    return std::nullopt;
}

std::optional<TipoCollegamento> tipoDi(std::string_view codice) {
    for (const auto& [caso, testo] : codici)
        if (testo == codice)
            return TipoCollegamento(caso);
    return std::nullopt;
}

// The non-empty pieces between separators.
std::vector<std::string_view> pezzi(std::string_view testo, char separatore) {
    std::vector<std::string_view> lista;
    while (!testo.empty()) {
        const auto fine = testo.find(separatore);
        const auto pezzo = testo.substr(0, fine);
        if (!pezzo.empty())
            lista.push_back(pezzo);
        testo = fine == std::string_view::npos ? std::string_view{} : testo.substr(fine + 1);
    }
    return lista;
}

// At most two non-empty parts: a ":" that would end an empty part is passed
// over, and everything after the ":" that ends the first part is the second.
std::vector<std::string_view> dueParti(std::string_view pezzo) {
    std::vector<std::string_view> parti;
    std::size_t inizio = 0;
    for (std::size_t i = 0; i < pezzo.size(); ++i) {
        if (pezzo[i] != ':')
            continue;
        if (i > inizio) {
            parti.push_back(pezzo.substr(inizio, i - inizio));
            inizio = i + 1;
            break;
        }
        inizio = i + 1;
    }
    if (inizio < pezzo.size())
        parti.push_back(pezzo.substr(inizio));
    return parti;
}

} // namespace

std::string testoCandidati(const std::vector<Candidato>& lista) {
    std::string testo;
    std::size_t totale = 0;
    for (std::size_t i = 0; i < lista.size() && i < static_cast<std::size_t>(massimoCandidati); ++i) {
        const auto codice = codiceDi(lista[i].tipo);
        if (!codice)
            continue;
        const std::string voce = std::string(*codice) + ":" + lista[i].ip;
        if (totale + voce.size() + 1 > limiteTesto)
            break;
        totale += voce.size() + 1;
        testo += (testo.empty() ? "" : ",") + voce;
    }
    return testo;
}

std::vector<Candidato> candidati(std::string_view testo) {
    std::vector<Candidato> lista;
    auto tutti = pezzi(testo, ',');
    if (tutti.size() > static_cast<std::size_t>(pezziLetti))
        tutti.resize(pezziLetti);
    for (const auto pezzo : tutti) {
        const auto parti = dueParti(pezzo);
        if (parti.size() != 2)
            continue;
        const auto tipo = tipoDi(parti[0]);
        if (!tipo || !ipValido(parti[1]))
            continue;
        Candidato candidato{*tipo, std::string(parti[1])};
        if (std::find(lista.begin(), lista.end(), candidato) != lista.end())
            continue;
        lista.push_back(std::move(candidato));
        if (lista.size() == static_cast<std::size_t>(massimoCandidati))
            break;
    }
    return lista;
}

bool ipValido(std::string_view testo) {
    const auto numero = ipv4(testo);
    if (!numero)
        return false;
    const std::uint32_t valore = *numero;
    return valore != 0 && valore != 0xFFFFFFFFu && valore < 0xE0000000u && (valore >> 24) != 127;
}

bool indirizzoPrivato(std::string_view testo) {
    const auto numero = ipv4(testo);
    if (!numero)
        return false;
    const auto valore = *numero;
    const auto a = valore >> 24, b = (valore >> 16) & 0xFFu;
    return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
}

const std::string& gettone() {
    static const std::string testo = [] {
        std::array<std::uint8_t, 4> byte{};
        if (!Crypto::randomBytes(byte)) {
            // Without the system's random source no token can be told apart from a peer's.
            std::fputs("Orvanto: the system's secure random source failed\n", stderr);
            std::abort();
        }
        char cifre[9] = {};
        std::snprintf(cifre, sizeof cifre, "%02x%02x%02x%02x", byte[0], byte[1], byte[2], byte[3]);
        return std::string(cifre);
    }();
    return testo;
}

bool eMio(const BigliettoTXT::Mappa& txt) {
    const auto voce = txt.find(std::string(chiaveIo));
    if (voce == txt.end())
        return false;
    const std::string& mio = gettone();
    return std::equal(voce->second.begin(), voce->second.end(), mio.begin(), mio.end());
}

int rango(TipoCollegamento tipo) {
    switch (tipo) {
    case TipoCollegamento::thunderbolt:
        return 0;
    case TipoCollegamento::ethernet:
    case TipoCollegamento::altro:
        return 1;
    case TipoCollegamento::wifi:
        return 2;
    case TipoCollegamento::sconosciuto:
        break;
    }
    return 3;
}

std::pair<TipoCollegamento, int> rangoCoppia(TipoCollegamento propria, TipoCollegamento delPari) {
    if ((propria == TipoCollegamento::wifi) != (delPari == TipoCollegamento::wifi))
        return {TipoCollegamento::wifi, 3};
    return {propria, rango(propria)};
}

bool conviene(const std::optional<Percorso>& attuale, const Percorso& nuovo) {
    if (!attuale)
        return true;
    if (*attuale == nuovo)
        return false;
    return rango(attuale->tipo) >= rango(nuovo.tipo);
}

bool daRiprovare(const std::optional<Percorso>& attuale, const std::vector<Candidato>& lista,
                 const std::vector<InterfacciaCavo>& proprie) {
    if (!attuale)
        return true;
    if (attuale->tipo != TipoCollegamento::wifi)
        return false;
    for (const auto& candidato : lista) {
        if (candidato.tipo == TipoCollegamento::wifi)
            continue;
        for (const auto& propria : proprie)
            if (propria.tipo != TipoCollegamento::wifi && stessaSottorete(propria.ip, candidato.ip))
                return true;
    }
    return false;
}

bool stessaSottorete(std::string_view propria, std::string_view delPari) {
    const auto mie = pezzi(propria, '.');
    const auto sue = pezzi(delPari, '.');
    if (mie.size() != 4 || sue.size() != 4)
        return false;
    if (mie[0] == "169" && mie[1] == "254")
        return sue[0] == "169" && sue[1] == "254";
    return mie[0] == sue[0] && mie[1] == sue[1] && mie[2] == sue[2];
}

} // namespace orvanto::Percorsi

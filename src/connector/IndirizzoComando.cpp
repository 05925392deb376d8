#include "connector/IndirizzoComando.hpp"

#include <cctype>

namespace orvanto {

namespace {

int cifra(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decodificato(std::string_view testo) {
    std::string esito;
    esito.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if (testo[i] != '%') {
            esito += testo[i];
            continue;
        }
        if (i + 2 >= testo.size()) return std::nullopt;
        const int alta = cifra(testo[i + 1]);
        const int bassa = cifra(testo[i + 2]);
        if (alta < 0 || bassa < 0) return std::nullopt;
        esito += static_cast<char>(alta * 16 + bassa);
        i += 2;
    }
    return esito;
}

bool schemaValido(std::string_view schema) {
    if (schema.empty() || !std::isalpha(static_cast<unsigned char>(schema.front()))) return false;
    for (const char c : schema)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// The authority without its user part and port.
std::string_view soloHost(std::string_view autorita) {
    if (const auto chiocciola = autorita.rfind('@'); chiocciola != std::string_view::npos)
        autorita.remove_prefix(chiocciola + 1);
    if (autorita.starts_with('[')) {
        const auto chiusa = autorita.find(']');
        return chiusa == std::string_view::npos ? autorita : autorita.substr(0, chiusa + 1);
    }
    return autorita.substr(0, autorita.find(':'));
}

} // namespace

std::optional<IndirizzoComando> IndirizzoComando::leggi(std::string_view testo) {
    const auto duePunti = testo.find(':');
    if (duePunti == std::string_view::npos || !schemaValido(testo.substr(0, duePunti))) return std::nullopt;
    IndirizzoComando indirizzo;
    indirizzo.schema = std::string(testo.substr(0, duePunti));
    std::string_view resto = testo.substr(duePunti + 1);
    resto = resto.substr(0, resto.find('#'));

    std::optional<std::string_view> query;
    if (const auto domanda = resto.find('?'); domanda != std::string_view::npos) {
        query = resto.substr(domanda + 1);
        resto = resto.substr(0, domanda);
    }
    if (resto.starts_with("//")) {
        resto.remove_prefix(2);
        const auto barra = resto.find('/');
        auto host = decodificato(soloHost(resto.substr(0, barra)));
        if (!host) return std::nullopt;
        indirizzo.host = std::move(*host);
        resto = barra == std::string_view::npos ? std::string_view{} : resto.substr(barra);
    }
    auto percorso = decodificato(resto);
    if (!percorso) return std::nullopt;
    indirizzo.percorso = std::move(*percorso);

    if (query) {
        std::vector<Voce> voci;
        std::string_view elenco = *query;
        while (true) {
            const auto fine = elenco.find('&');
            const std::string_view voce = elenco.substr(0, fine);
            if (!voce.empty()) {
                const auto uguale = voce.find('=');
                auto nome = decodificato(voce.substr(0, uguale));
                if (!nome) return std::nullopt;
                std::optional<std::string> valore;
                if (uguale != std::string_view::npos) {
                    valore = decodificato(voce.substr(uguale + 1));
                    if (!valore) return std::nullopt;
                }
                voci.push_back({std::move(*nome), std::move(valore)});
            }
            if (fine == std::string_view::npos) break;
            elenco.remove_prefix(fine + 1);
        }
        indirizzo.query = std::move(voci);
    }
    return indirizzo;
}

} // namespace orvanto

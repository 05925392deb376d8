#include "diagnostics/InvioFeedback.hpp"

#include "foundation/AppVersion.hpp"
#include "foundation/L10n.hpp"
#include "foundation/LanguageManager.hpp"
#include "foundation/Prodotto.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/Http.hpp"
#include "platform/machine/MachineInfo.hpp"
#include "platform/workspace/ApriConXdgOpen.hpp"

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <ctime>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace orvanto::InvioFeedback {
namespace {

using icu::UnicodeString;

UnicodeString unicode(std::string_view text) {
    return UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string utf8(const UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool bianco(UChar32 c) { return u_isUWhiteSpace(c); }

// White space and line ends off both ends.
UnicodeString rifilato(const UnicodeString& text) {
    std::int32_t inizio = 0;
    std::int32_t fine = text.length();
    while (inizio < fine && bianco(text.char32At(inizio))) inizio = text.moveIndex32(inizio, 1);
    while (fine > inizio) {
        const std::int32_t prima = text.moveIndex32(fine, -1);
        if (!bianco(text.char32At(prima))) break;
        fine = prima;
    }
    return UnicodeString(text, inizio, fine - inizio);
}

template <typename Scelta> UnicodeString filtrato(const UnicodeString& text, Scelta scelta) {
    UnicodeString out;
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
        if (auto c = scelta(text.char32At(i))) out.append(*c);
    return out;
}

// The offsets where the text's grapheme clusters end.
std::vector<std::int32_t> finiDeiGrafemi(const UnicodeString& text) {
    UErrorCode stato = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> grafemi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), stato));
    std::vector<std::int32_t> fini;
    if (U_FAILURE(stato)) {
        for (std::int32_t i = 0; i < text.length();) fini.push_back(i = text.moveIndex32(i, 1));
        return fini;
    }
    grafemi->setText(text);
    grafemi->first();
    for (std::int32_t fine = grafemi->next(); fine != icu::BreakIterator::DONE; fine = grafemi->next()) fini.push_back(fine);
    return fini;
}

UnicodeString testoPulitoDi(std::string_view testo) {
    return rifilato(filtrato(unicode(testo), [](UChar32 c) -> std::optional<UChar32> {
        if (c == 0x0B || c == 0x0C) return 0x0A;
        if (c <= 0x08 || (c >= 0x0E && c <= 0x1F) || c == 0x7F) return std::nullopt;
        return c;
    }));
}

bool vietatoInMail(UChar32 c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF || c == '"' ||
           c == '<' || c == '>';
}

Collegamenti predefiniti() {
    const std::string servizio(Prodotto::servizioWeb);
    Collegamenti c;
    c.indirizzoFeedback = servizio + "/api/feedback";
    c.indirizzoFondatore = servizio + "/api/fondatore";
    c.hostChat = std::string(Prodotto::hostChatFondatore);
    return c;
}

WorkQueue& coda() {
    auto* queue = perLeProve().coda;
    return queue ? *queue : MainQueue::shared();
}

std::string compatto(const std::map<std::string, std::string>& membri) {
    try {
        return nlohmann::json(membri).dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

// One POST on a layer of its own, which the completion keeps until it has run,
// so that nothing is shared from one request to the next.
void posta(const std::string& indirizzo, std::string json, std::function<void(Http::Result)> completion) {
    const auto& seam = perLeProve();
    auto http = std::make_shared<Http>(coda(), Http::Options{seam.caFile});
    http->post({indirizzo, massimoRisposta, seam.timeout}, std::move(json),
               [http, completion = std::move(completion)](Http::Result result) mutable {
                   auto tenuto = std::move(http);
                   completion(std::move(result));
               });
}

// The reply's "esito" when the reply is a JSON object with that string member.
std::optional<std::string> esitoDi(const std::string& body, nlohmann::json* oggetto = nullptr) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto it = json.find("esito");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    if (oggetto) *oggetto = json;
    return it->get<std::string>();
}

Esito esitoInvio(const Http::Result& result) {
    if (auto* error = std::get_if<Http::Error>(&result))
        return error->kind == Http::Error::Kind::unreachable ? Esito::senzaRete : Esito::nonPartito;
    const auto& risposta = std::get<Http::Response>(result);
    if (risposta.status == 429) return Esito::troppi;
    if (risposta.status != 200) return Esito::nonPartito;
    return esitoDi(risposta.body) == "ok" ? Esito::arrivato : Esito::nonPartito;
}

// An https: link whose host is exactly `host`: scheme, then the authority up
// to the path, its user part and port set aside.
bool linkDellaChat(const std::string& link, const std::string& host) {
    constexpr std::string_view schema = "https://";
    if (host.empty() || link.rfind(schema, 0) != 0) return false;
    for (unsigned char c : link)
        if (c <= 0x20 || c == 0x7F) return false;
    std::string autorita = link.substr(schema.size(), link.find_first_of("/?#", schema.size()) - schema.size());
    if (auto chiocciola = autorita.rfind('@'); chiocciola != std::string::npos) autorita.erase(0, chiocciola + 1);
    if (auto porta = autorita.find(':'); porta != std::string::npos) autorita.erase(porta);
    return autorita == host;
}

EsitoLinea esitoLinea(const Http::Result& result, const std::string& host) {
    using Caso = EsitoLinea::Caso;
    if (auto* error = std::get_if<Http::Error>(&result))
        return {error->kind == Http::Error::Kind::unreachable ? Caso::senzaRete : Caso::errore, {}};
    const auto& risposta = std::get<Http::Response>(result);
    if (risposta.status == 429) return {Caso::troppe, {}};
    if (risposta.status != 200) return {Caso::errore, {}};
    nlohmann::json oggetto;
    const auto esito = esitoDi(risposta.body, &oggetto);
    if (esito == "non-attiva") return {Caso::nonAttiva, {}};
    if (esito != "ok") return {Caso::errore, {}};
    auto it = oggetto.find("indirizzo");
    if (it == oggetto.end() || !it->is_string() || !linkDellaChat(it->get<std::string>(), host)) return {Caso::errore, {}};
    return {Caso::qr, it->get<std::string>()};
}

void registraInvio() {
    Defaults::standard().set(chiaveInvii, oggi() + "|" + std::to_string(inviiOggi() + 1));
}

} // namespace

std::string_view valore(TipoFeedback tipo) {
    switch (tipo) {
    case TipoFeedback::idea: return "idea";
    case TipoFeedback::parere: return "parere";
    case TipoFeedback::difetto: return "difetto";
    }
    return "idea";
}

std::optional<TipoFeedback> tipoDa(std::string_view testo) {
    for (auto tipo : {TipoFeedback::idea, TipoFeedback::parere, TipoFeedback::difetto})
        if (valore(tipo) == testo) return tipo;
    return std::nullopt;
}

std::string chiaveTitolo(TipoFeedback tipo) { return "guide.feedback.tipo." + std::string(valore(tipo)); }
std::string chiaveSuggerimento(TipoFeedback tipo) { return "guide.feedback.suggerimento." + std::string(valore(tipo)); }

std::string Modulo::testoPulito() const { return utf8(testoPulitoDi(testo)); }

std::string Modulo::nomePulito() const {
    UnicodeString pulito = rifilato(filtrato(unicode(nome), [](UChar32 c) -> std::optional<UChar32> {
        if (c < 0x20 || c == 0x7F || u_charType(c) == U_FORMAT_CHAR) return std::nullopt;
        return c;
    }));
    const auto fini = finiDeiGrafemi(pulito);
    if (fini.size() > massimoNome) pulito = rifilato(UnicodeString(pulito, 0, fini[massimoNome - 1]));
    return utf8(pulito);
}

std::string Modulo::mailPulita() const { return utf8(rifilato(unicode(mail))); }

std::size_t Modulo::lunghezza() const { return finiDeiGrafemi(testoPulitoDi(testo)).size(); }

bool Modulo::anonimo() const { return nomePulito().empty() && mailPulita().empty(); }

std::optional<Modulo::Problema> Modulo::problema() const {
    const UnicodeString pulito = testoPulitoDi(testo);
    if (finiDeiGrafemi(pulito).size() > massimoCaratteri) return Problema::testoLungo;
    if (static_cast<std::size_t>(pulito.length()) < minimoCaratteri) return Problema::testoCorto;
    const std::string indirizzo = mailPulita();
    if (indirizzo.empty() || mailValida(indirizzo)) return std::nullopt;
    return Problema::mailStorta;
}

std::string Modulo::corpo() const {
    std::map<std::string, std::string> membri{{"tipo", std::string(valore(tipo))},
                                              {"testo", testoPulito()},
                                              {"lingua", lingua()},
                                              {"app", versioneApp()},
                                              {"macos", versioneMacOS()}};
    if (auto n = nomePulito(); !n.empty()) membri["nome"] = n;
    if (auto m = mailPulita(); !m.empty()) membri["mail"] = m;
    return compatto(membri);
}

bool mailValida(std::string_view mail) {
    const UnicodeString indirizzo = unicode(mail);
    if (static_cast<std::size_t>(indirizzo.length()) > massimoMail) return false;
    std::vector<UChar32> dominio;
    int chiocciole = 0;
    bool localeVuota = true;
    for (std::int32_t i = 0; i < indirizzo.length(); i = indirizzo.moveIndex32(i, 1)) {
        const UChar32 c = indirizzo.char32At(i);
        if (vietatoInMail(c)) return false;
        if (c == '@') ++chiocciole;
        else if (chiocciole == 0) localeVuota = false;
        else dominio.push_back(c);
    }
    if (chiocciole != 1 || localeVuota || dominio.size() < 3) return false;
    for (std::size_t i = 1; i + 1 < dominio.size(); ++i)
        if (dominio[i] == '.') return true;
    return false;
}

std::string lingua() {
    const std::string cartella = LanguageManager::current().cartella;
    return cartella.empty() ? "en" : cartella;
}

std::string versioneApp() {
    const std::string_view build = AppVersion::build();
    return std::string(AppVersion::current) + (build.empty() ? "" : " (" + std::string(build) + ")");
}

std::string versioneMacOS() { return MachineInfo::system().osIdentity().value_or("?"); }

std::string oggi() {
    const std::time_t adesso = std::time(nullptr);
    std::tm locale{};
    localtime_r(&adesso, &locale);
    char giorno[16];
    std::strftime(giorno, sizeof giorno, "%Y-%m-%d", &locale);
    return giorno;
}

std::int64_t inviiOggi() {
    const auto valore = Defaults::standard().string(chiaveInvii);
    if (!valore) return 0;
    std::vector<std::string_view> pezzi;
    std::string_view resto = *valore;
    while (!resto.empty()) {
        const auto barra = resto.find('|');
        if (barra != 0) pezzi.push_back(resto.substr(0, barra));
        if (barra == std::string_view::npos) break;
        resto.remove_prefix(barra + 1);
    }
    if (pezzi.size() != 2 || pezzi[0] != oggi()) return 0;
    return Defaults::decimalInteger(pezzi[1]).value_or(0);
}

bool giaInviatoOggi() { return inviiOggi() > 0; }

std::string indirizzoRecensioni(std::string_view lingua) {
    const bool italiano = lingua == "it" || lingua.starts_with("it-");
    return std::string(italiano ? Prodotto::paginaRecensioniItaliana : Prodotto::paginaRecensioni);
}

std::string indirizzoRecensioni() { return indirizzoRecensioni(lingua()); }

void invia(const Modulo& modulo, std::function<void(Esito)> completion) {
    if (modulo.problema()) return completion(Esito::nonPartito);
    if (inviiOggi() >= inviiAlGiorno) return completion(Esito::troppi);
    posta(perLeProve().indirizzoFeedback, modulo.corpo(), [completion = std::move(completion)](Http::Result result) {
        const Esito esito = esitoInvio(result);
        if (esito == Esito::arrivato) registraInvio();
        completion(esito);
    });
}

void chiediContatto(std::function<void(EsitoLinea)> completion) {
    const std::string corpo = compatto({{"app", versioneApp()},
                                        {"lingua", lingua()},
                                        {"macos", versioneMacOS()},
                                        {"messaggio", L10n::text("guide.feedback.fondatore.messaggio")}});
    posta(perLeProve().indirizzoFondatore, corpo,
          [completion = std::move(completion), host = perLeProve().hostChat](Http::Result result) {
              completion(esitoLinea(result, host));
          });
}

void apriIndirizzo(const std::string& indirizzo) {
    if (const auto& apri = perLeProve().apri) return apri(indirizzo);
    apriConXdgOpen(indirizzo);
}

Collegamenti& perLeProve() {
    static Collegamenti collegamenti = predefiniti();
    return collegamenti;
}

} // namespace orvanto::InvioFeedback

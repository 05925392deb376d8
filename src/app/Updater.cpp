#include "app/Updater.hpp"

#include "foundation/Testo.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/defaults/Defaults.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace orvanto {
namespace {

constexpr std::size_t feedMassimo = 64 * 1024;
constexpr std::size_t firmaMassima = 1024;

bool iniziaConHttps(std::string_view address) {
    constexpr std::string_view schema = "https://";
    return address.size() > schema.size() &&
           std::equal(schema.begin(), schema.end(), address.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

std::optional<Crypto::PublicKey> chiaveDaHex(std::string_view hex) {
    Crypto::PublicKey key{};
    if (hex.size() != key.size() * 2) return std::nullopt;
    auto cifra = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        int alta = cifra(hex[2 * i]);
        int bassa = cifra(hex[2 * i + 1]);
        if (alta < 0 || bassa < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(alta * 16 + bassa);
    }
    return key;
}

Updater::Codice codiceDi(const Http::Error& error) {
    switch (error.kind) {
    case Http::Error::Kind::notAuthentic: return Updater::nonAutentico;
    case Http::Error::Kind::invalidAddress: return Updater::indirizzoNonValido;
    default: return Updater::rete;
    }
}

std::string_view senzaZeri(std::string_view part) {
    auto first = part.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : part.substr(first);
}

} // namespace

Updater::Impostazioni Updater::Impostazioni::lette() {
    Defaults& defaults = Defaults::standard();
    return {defaults.string(chiaveFeed).value_or(""), defaults.string(chiaveChiavePubblica).value_or("")};
}

Updater::Updater(WorkQueue& queue, Http::Options http, std::function<Impostazioni()> impostazioni,
                 std::string versioneAttuale, Delegate delegate, std::shared_ptr<Driver> driver)
    : http_(queue, std::move(http)), impostazioni_(std::move(impostazioni)),
      versioneAttuale_(std::move(versioneAttuale)), delegate_(std::move(delegate)), driver_(std::move(driver)) {}

bool Updater::Impostazioni::conFonte() const { return iniziaConHttps(feed); }

bool Updater::canCheckForUpdates() const { return impostazioni_().conFonte(); }

void Updater::checkForUpdateInformation() { controlla(Mostra::niente); }

void Updater::checkForUpdates() { controlla(Mostra::tutto); }

void Updater::checkInBackground() { controlla(Mostra::soloNovita); }

bool Updater::versioneValida(std::string_view version) {
    bool partEmpty = true;
    for (char c : version) {
        if (c == '.') {
            if (partEmpty) return false;
            partEmpty = true;
        } else if (c >= '0' && c <= '9') {
            partEmpty = false;
        } else {
            return false;
        }
    }
    return !partEmpty;
}

std::strong_ordering Updater::confronta(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& rest) {
        auto dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
        return senzaZeri(part);
    };
    while (!a.empty() || !b.empty()) {
        // Digit strings without leading zeros compare as numbers of any size.
        std::string_view x = next(a);
        std::string_view y = next(b);
        if (auto order = x.size() <=> y.size(); order != 0) return order;
        if (auto order = x.compare(y) <=> 0; order != 0) return order;
    }
    return std::strong_ordering::equal;
}

std::variant<Updater::Item, Updater::Codice> Updater::leggiFeed(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (!json.is_object()) return feedNonValido;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = json.find(key);
        if (it == json.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto version = text("version");
    auto page = text("page");
    if (!version || !versioneValida(*version) || !page || !iniziaConHttps(*page)) return feedNonValido;
    // Text from the feed is shown to the user: no control characters.
    auto display = Testo::senzaControlli(text("displayVersion").value_or(*version));
    return Item{*version, display.empty() ? *version : display, *page};
}

void Updater::controlla(Mostra mostra) {
    Impostazioni impostazioni = impostazioni_();
    if (!iniziaConHttps(impostazioni.feed)) return interrompi(indirizzoNonValido, mostra);
    if (!impostazioni.chiavePubblica.empty() && !chiaveDaHex(impostazioni.chiavePubblica))
        return interrompi(nonAutentico, mostra);
    const std::string indirizzo = impostazioni.feed;
    http_.get({indirizzo, feedMassimo}, [this, mostra, impostazioni = std::move(impostazioni)](Http::Result result) {
        if (auto* error = std::get_if<Http::Error>(&result)) return interrompi(codiceDi(*error), mostra);
        verifica(impostazioni, std::move(std::get<Http::Response>(result).body), mostra);
    });
}

void Updater::verifica(Impostazioni impostazioni, std::string feed, Mostra mostra) {
    if (impostazioni.chiavePubblica.empty()) return concludi(feed, mostra);
    auto key = chiaveDaHex(impostazioni.chiavePubblica);
    http_.get({impostazioni.feed + ".sig", firmaMassima},
              [this, mostra, key, feed = std::move(feed)](Http::Result result) {
                  if (auto* error = std::get_if<Http::Error>(&result)) {
                      // A missing signature is as bad as a wrong one.
                      return interrompi(error->kind == Http::Error::Kind::httpStatus ? nonAutentico : codiceDi(*error),
                                        mostra);
                  }
                  const auto& firma = std::get<Http::Response>(result).body;
                  auto bytes = [](const std::string& s) {
                      return Crypto::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
                  };
                  if (firma.size() != 64 || !Crypto::verify(*key, bytes(feed), bytes(firma)))
                      return interrompi(nonAutentico, mostra);
                  concludi(feed, mostra);
              });
}

void Updater::concludi(const std::string& feed, Mostra mostra) {
    auto letto = leggiFeed(feed);
    if (auto* codice = std::get_if<Codice>(&letto)) return interrompi(*codice, mostra);
    const auto& item = std::get<Item>(letto);
    if (confronta(item.version, versioneAttuale_) > 0) {
        if (delegate_.trovato) delegate_.trovato(item);
        if (mostra != Mostra::niente && driver_) driver_->mostraAggiornamento(item);
        return;
    }
    if (delegate_.nessuno) delegate_.nessuno();
    if (mostra == Mostra::tutto && driver_) driver_->mostraAggiornato();
    if (delegate_.interrotto) delegate_.interrotto({std::string(errorDomain), nessunAggiornamento});
}

void Updater::interrompi(Codice codice, Mostra mostra) {
    Error error{std::string(errorDomain), codice};
    if (mostra == Mostra::tutto && driver_) driver_->mostraErrore(error);
    if (delegate_.interrotto) delegate_.interrotto(error);
}

} // namespace orvanto

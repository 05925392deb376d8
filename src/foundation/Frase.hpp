#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvanto {

namespace L10n {
class Tables;
}

// A message for the user kept as a localisation key and its parts, put into
// words only where it is shown, in the language in force then.
class Frase {
  public:
    // A literal text, inserted as it is, or a phrase, rendered first. Texts
    // and phrases convert to it, so parts are written side by side.
    struct Parte;

    explicit Frase(std::string chiave);
    Frase(std::string chiave, std::vector<Parte> parti);

    // Shows `testo` unchanged, "%" signs included.
    static Frase letterale(std::string testo);

    const std::string& chiave() const { return chiave_; }
    const std::vector<Parte>& parti() const { return parti_; }

    // The key's text (the key itself when the tables lack it); with parts,
    // that text is the format their renderings fill, in order or by
    // position ("%2$@"). Without parts it is returned as written.
    std::string testo() const;
    std::string testo(const L10n::Tables& tabelle) const;

    bool operator==(const Frase& altra) const;

  private:
    std::string chiave_;
    std::vector<Parte> parti_;
};

struct Frase::Parte {
    Parte(std::string testo) : valore(std::move(testo)) {}
    Parte(std::string_view testo) : valore(std::string(testo)) {}
    Parte(const char* testo) : valore(std::string(testo)) {}
    Parte(Frase frase) : valore(std::move(frase)) {}

    std::variant<std::string, Frase> valore;

    bool operator==(const Parte& altra) const { return valore == altra.valore; }
};

// A name quoted for display: the "connettore.citazione" format when the
// tables give one with a placeholder, else between « and ».
std::string citazione(std::string_view nome);

} // namespace orvanto

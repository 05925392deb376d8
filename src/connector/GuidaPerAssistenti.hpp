#pragma once

#include "connector/mcp/RispostaAttrezzo.hpp"
#include "foundation/L10n.hpp"
#include "guide/GDSearchIndex.hpp"
#include "guide/GDSearchResult.hpp"
#include "guide/GDSection.hpp"
#include "guide/GDVideo.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

// The guide as plain text for assistants: the same keys as the guide window,
// as "#" headings, bullets, numbered and shortcut lines. A missing key shows
// as itself. Main thread, as the guide index it consults; nothing is kept
// between calls.
namespace orvanto::GuidaPerAssistenti {

// The lines a piece is made of; every key is looked up, save `Letterale`'s text.
struct Paragrafo {
    std::string chiave;
};
struct Punto {
    std::string chiave;
};
struct Numero {
    int numero;
    std::string chiave;
};
struct Tasti {
    std::string tasti;
    std::string testo;
};
struct Letterale {
    std::string testo;
};
struct Video {
    GDVideo video;
};
using Riga = std::variant<Paragrafo, Punto, Numero, Tasti, Letterale, Video>;

struct Pezzo {
    // With a heading too, the piece is a topic of its section.
    std::optional<std::string> ancora;
    std::optional<std::string> titolo;
    std::vector<Riga> righe;
    int livello = 2;
};

struct Trovato {
    GDSection sezione;
    std::optional<std::string> ancora;
    std::string titolo;
    std::string testo;

    bool operator==(const Trovato&) const = default;
};

struct Argomento {
    std::string ancora;
    std::string titolo;
};

inline constexpr int limitePredefinito = 4;

// The current language's tables.
const L10n::Tables& bundlePredefinito();

// The ids assistants send, in the order of the table of contents.
const std::vector<std::pair<std::string, GDSection>>& sezioni();
std::optional<GDSection> sezione(std::string_view id);
std::string idSezione(GDSection sezione);
std::string testoSezione(GDSection sezione, const L10n::Tables& bundle, std::string_view suffisso);
std::string titolo(GDSection sezione, const L10n::Tables& bundle = bundlePredefinito());
std::string sottotitolo(GDSection sezione, const L10n::Tables& bundle = bundlePredefinito());

std::vector<Pezzo> pezzi(GDSection sezione);
std::string testoRiga(const Riga& riga, const L10n::Tables& bundle = bundlePredefinito());
std::string testoPezzo(const Pezzo& pezzo, const L10n::Tables& bundle = bundlePredefinito());
std::string testo(GDSection sezione, const L10n::Tables& bundle = bundlePredefinito());
std::vector<Argomento> argomenti(GDSection sezione, const L10n::Tables& bundle = bundlePredefinito());

// Words a question in natural language carries besides the guide's stop words.
const std::unordered_set<std::string>& paroleVuote();

// What the search reads; tests give pieces, texts and the index's opinion of their own.
struct Fonte {
    std::function<std::vector<Pezzo>(GDSection)> pezzi = &GuidaPerAssistenti::pezzi;
    const L10n::Tables* bundle = &bundlePredefinito();
    std::function<std::vector<GDSearchResult>(const std::string&)> indice = &GDSearchIndex::search;
};

// The passages that best answer the words, best first.
std::vector<Trovato> cerca(const std::string& domanda, std::optional<GDSection> filtro = std::nullopt,
                           int limite = limitePredefinito);
std::vector<Trovato> cerca(const std::string& domanda, std::optional<GDSection> filtro, int limite,
                           const Fonte& fonte);

// The body of read_guide; `chiE` is the who-is line.
RispostaAttrezzo leggiGuida(const nlohmann::json& argomenti, const std::string& chiE,
                            const Fonte& fonte = {});

// Each section, then its anchored pieces, as the guide window's search ranks them.
std::vector<GDSearchIndex::Voce> vociDellIndice(const L10n::Tables& bundle = bundlePredefinito());

} // namespace orvanto::GuidaPerAssistenti

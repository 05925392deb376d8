#include "connector/GuidaPerAssistenti.hpp"

#include <algorithm>
#include <set>

namespace orvanto::GuidaPerAssistenti {
namespace {

std::vector<std::string> paroleDi(const std::string& testo) {
    return GDSearchIndex::words(GDSearchIndex::tokens(testo));
}

std::string normale(const std::vector<std::string>& parole) {
    std::string testo;
    for (const auto& p : parole)
        testo += (testo.empty() ? "" : " ") + p;
    return testo;
}

bool ignorata(const std::string& parola) {
    return GDSearchIndex::stopWords().contains(parola) || paroleVuote().contains(parola);
}

struct Candidato {
    int punti;
    GDSection sezione;
    std::optional<std::string> ancora;
    std::string titolo;
    std::string testo;
};

// The heading a piece is searched by: its own, else its first shortcut line.
std::optional<std::string> intestazione(const Pezzo& pezzo, const L10n::Tables& bundle) {
    if (pezzo.titolo) return bundle.text(*pezzo.titolo);
    for (const Riga& riga : pezzo.righe)
        if (std::holds_alternative<Tasti>(riga)) return testoRiga(riga, bundle);
    return std::nullopt;
}

struct Passata {
    const std::vector<std::string>& contenuto;
    const std::string& intera;
    const std::set<std::string>& concordi;
    std::optional<GDSection> filtro;
    const Fonte& fonte;

    std::vector<Candidato> candidati(std::size_t soglia) const {
        const L10n::Tables& bundle = *fonte.bundle;
        std::vector<Candidato> trovati;
        for (const auto& [id, s] : sezioni()) {
            if (filtro && s != *filtro) continue;
            const std::string titoloSezione = titolo(s, bundle);
            const std::vector<std::string> paroleSezione = paroleDi(titoloSezione);
            const bool titoloUguale = normale(paroleSezione) == intera;
            for (const Pezzo& pezzo : fonte.pezzi(s)) {
                if (pezzo.righe.empty()) continue;
                const auto titoloPezzo = intestazione(pezzo, bundle);
                std::string testo = testoPezzo(pezzo, bundle);
                const std::vector<std::string> paroleTitolo =
                    titoloPezzo ? paroleDi(*titoloPezzo) : std::vector<std::string>{};
                std::vector<std::string> parolePezzo = paroleDi(testo);
                parolePezzo.insert(parolePezzo.end(), paroleSezione.begin(), paroleSezione.end());
                std::sort(parolePezzo.begin(), parolePezzo.end());
                parolePezzo.erase(std::unique(parolePezzo.begin(), parolePezzo.end()), parolePezzo.end());

                int punti = 0;
                std::size_t colte = 0;
                for (const auto& q : contenuto) {
                    const int v = std::max(2 * GDSearchIndex::matchGrade(q, paroleTitolo),
                                           GDSearchIndex::matchGrade(q, parolePezzo));
                    if (v == 0) continue;
                    ++colte;
                    punti += v;
                }
                const bool concorda =
                    pezzo.ancora && concordi.contains(std::string(rawValue(s)) + "/" + *pezzo.ancora);
                if (colte < soglia) {
                    if (!concorda) continue;
                    punti = 2;
                } else if (concorda) {
                    ++punti;
                }
                const bool titoloEsatto =
                    titoloPezzo &&
                    normale(paroleDi(GDSearchIndex::textAfterSeparator(*titoloPezzo))) == intera;
                if (titoloEsatto || titoloUguale) punti += 6;
                trovati.push_back(
                    {punti, s, pezzo.ancora, titoloPezzo.value_or(titoloSezione), std::move(testo)});
            }
        }
        // Positions are the order of `trovati`; a stable sort keeps them among equals.
        std::stable_sort(trovati.begin(), trovati.end(),
                         [](const Candidato& a, const Candidato& b) { return a.punti > b.punti; });
        std::vector<Candidato> unici;
        for (auto& c : trovati) {
            const bool visto = std::any_of(unici.begin(), unici.end(),
                                           [&](const Candidato& u) { return u.testo == c.testo; });
            if (!visto) unici.push_back(std::move(c));
        }
        return unici;
    }
};

} // namespace

const std::unordered_set<std::string>& paroleVuote() {
    static const std::unordered_set<std::string> parole{
        "won",    "wont",    "doesn", "don",     "isn",      "didn",       "get",    "go",
        "goes",   "work",    "works", "working", "use",      "using",      "want",   "need",
        "should", "would",   "could", "will",    "funziona", "funzionano", "riesco", "voglio",
        "serve",  "servono", "usare", "uso",     "va",       "vuole",      "potrei"};
    return parole;
}

std::vector<Trovato> cerca(const std::string& domanda, std::optional<GDSection> filtro, int limite) {
    return cerca(domanda, filtro, limite, Fonte{});
}

std::vector<Trovato> cerca(const std::string& domanda, std::optional<GDSection> filtro, int limite,
                           const Fonte& fonte) {
    const std::vector<std::string> parole = paroleDi(domanda);
    if (parole.empty() || limite <= 0) return {};
    std::vector<std::string> contenuto;
    for (const auto& p : parole)
        if (!ignorata(p)) contenuto.push_back(p);
    if (contenuto.empty()) contenuto = parole;
    const std::size_t n = contenuto.size();
    const std::size_t necessarie = n < 3 ? n : (n + 1) / 2;
    const std::string intera = normale(parole);

    std::set<std::string> concordi;
    std::vector<GDSection> riserva;
    for (const GDSearchResult& r : fonte.indice(domanda)) {
        if (r.anchor) {
            concordi.insert(std::string(rawValue(r.section)) + "/" + *r.anchor);
        } else if (r.section != GDSection::shortcuts &&
                   std::find(riserva.begin(), riserva.end(), r.section) == riserva.end()) {
            riserva.push_back(r.section);
        }
    }

    const Passata passata{contenuto, intera, concordi, filtro, fonte};
    const auto quanti = static_cast<std::size_t>(limite);
    for (std::size_t soglia :
         necessarie > 1 ? std::vector<std::size_t>{necessarie, 1} : std::vector<std::size_t>{1}) {
        auto candidati = passata.candidati(soglia);
        if (candidati.empty()) continue;
        const int migliore = candidati.front().punti;
        std::vector<Trovato> trovati;
        for (auto& c : candidati) {
            if (c.punti * 2 < migliore) continue;
            if (trovati.size() == quanti) break;
            trovati.push_back({c.sezione, std::move(c.ancora), std::move(c.titolo), std::move(c.testo)});
        }
        return trovati;
    }

    std::vector<Trovato> trovati;
    for (GDSection s : riserva) {
        if (filtro && s != *filtro) continue;
        if (trovati.size() == quanti) break;
        const std::string t = titolo(s, *fonte.bundle);
        trovati.push_back({s, std::nullopt, t, t + "\n" + sottotitolo(s, *fonte.bundle)});
    }
    return trovati;
}

} // namespace orvanto::GuidaPerAssistenti

#pragma once

#include "screen/AvvisoConnessioneInCorso.hpp"
#include "screen/VistaBarra.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// Panels for tests: they keep what the bar and the notice asked them to
// show, and let the test press what a user would.
class VistaBarraRegistrata final : public VistaBarra {
public:
    struct Stato {
        std::vector<SchermoVisibile> schermi{{1, {0, 0, 1920, 1080}}};
        Rettangolo cornice;
        bool visibile = false;
        bool attiva = false;
        std::string titolo;
        std::optional<Riga> riga;
        std::optional<Scheda> scheda;
        bool croceAttiva = false;
        bool linea = false;
        std::vector<double> linee;
        std::vector<std::pair<std::string, bool>> annunci;
        std::vector<std::function<void()>> dissolvenze;
        int altezzaScheda = 120;
    };

    explicit VistaBarraRegistrata(std::shared_ptr<Stato> stato) : s(std::move(stato)) {}

    void impostaTitolo(const std::string& titolo) override { s->titolo = titolo; }
    void mostraRiga(const Riga& riga, bool) override {
        s->riga = riga;
        s->scheda.reset();
        s->croceAttiva = riga.croceAttiva;
    }
    int mostraScheda(const Scheda& scheda, bool) override {
        s->scheda = scheda;
        s->riga.reset();
        return s->altezzaScheda;
    }
    void impostaTestoRiga(const std::string& testo) override {
        if (s->riga) s->riga->testo = testo;
    }
    void impostaCroce(bool attiva) override { s->croceAttiva = attiva; }
    void lineaVisibile(bool visibile) override { s->linea = visibile; }
    void disegnaLinea(double frazione) override { s->linee.push_back(frazione); }
    std::vector<SchermoVisibile> schermi() const override { return s->schermi; }
    Rettangolo cornice() const override { return s->cornice; }
    void impostaCornice(const Rettangolo& cornice, bool) override { s->cornice = cornice; }
    bool visibile() const override { return s->visibile; }
    void porta(bool attiva) override {
        s->visibile = true;
        s->attiva = attiva;
    }
    void nascondi() override {
        s->visibile = false;
        s->attiva = false;
    }
    void dissolvi(double, std::function<void()> fine) override { s->dissolvenze.push_back(std::move(fine)); }
    void annuncia(const std::string& testo, bool importante) override { s->annunci.emplace_back(testo, importante); }

    std::shared_ptr<Stato> s;
};

class VistaAvvisoRegistrata final : public VistaAvviso {
public:
    struct Stato {
        std::optional<Contenuto> contenuto;
        std::string sottotitolo;
        double valore = 0;
        int totale = 0;
        bool visibile = false;
    };

    explicit VistaAvvisoRegistrata(std::shared_ptr<Stato> stato) : s(std::move(stato)) {}

    void costruisci(const Contenuto& contenuto) override { s->contenuto = contenuto; }
    void aggiorna(const std::string& sottotitolo, double valore, int totale) override {
        s->sottotitolo = sottotitolo;
        s->valore = valore;
        s->totale = totale;
    }
    void mostra() override { s->visibile = true; }
    void nascondi() override { s->visibile = false; }
    bool visibile() const override { return s->visibile; }

    std::shared_ptr<Stato> s;
};

} // namespace orvanto

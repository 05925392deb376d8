#pragma once

#include "control/GeometriaScrivania.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// A screen as the bar places itself on it: its display number and the part
// of it that windows may use.
struct SchermoVisibile {
    std::uint32_t numero = 0;
    Rettangolo visibile;
};

// A button of the bar's error card.
struct ComandoBarra {
    std::string titolo;
    bool predefinito = false;
    std::function<void()> azione;
};

// What the connection bar draws, as the windowing layer implements it. The
// bar keeps every rule; the view only shows and reports presses through the
// callbacks it is given.
class VistaBarra {
public:
    // The one-line layout: name, status line, an optional small button
    // (default, answering Return), the cross (answering Escape), a check mark.
    struct Riga {
        std::string nome;
        std::string testo;
        std::optional<std::string> bottone;
        std::function<void()> suBottone;
        bool croceAttiva = false;
        bool croceVisibile = true;
        std::function<void()> suCroce;
        bool spunta = false;
    };
    // The card of an error or a cancelled request.
    struct Scheda {
        std::string titolo;
        std::optional<std::string> dettaglio;
        std::optional<std::string> nota;
        bool distintivo = false;
        std::optional<ComandoBarra> laterale;
        std::vector<ComandoBarra> comandi;
    };

    virtual ~VistaBarra() = default;

    virtual void impostaTitolo(const std::string& titolo) = 0;
    virtual void mostraRiga(const Riga& riga, bool animato) = 0;
    // Answers the card's height.
    virtual int mostraScheda(const Scheda& scheda, bool animato) = 0;
    virtual void impostaTestoRiga(const std::string& testo) = 0;
    virtual void impostaCroce(bool attiva) = 0;
    virtual void lineaVisibile(bool visibile) = 0;
    virtual void disegnaLinea(double frazione) = 0;

    virtual std::vector<SchermoVisibile> schermi() const = 0;
    virtual Rettangolo cornice() const = 0;
    virtual void impostaCornice(const Rettangolo& cornice, bool animato) = 0;

    virtual bool visibile() const = 0;
    // Shows the panel at full opacity; `attiva` also gives it the keyboard
    // focus on its default control.
    virtual void porta(bool attiva) = 0;
    virtual void nascondi() = 0;
    // Fades the panel out over `secondi`, then calls `fine`.
    virtual void dissolvi(double secondi, std::function<void()> fine) = 0;
    virtual void annuncia(const std::string& testo, bool importante) = 0;
};

} // namespace orvanto

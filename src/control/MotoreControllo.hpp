#pragma once

#include <optional>
#include <string>

namespace orvanto {

// Mouse-and-keyboard sharing with another Mac. Not built yet: it is never in
// a session, and each call that would start something logs one line.
class MotoreControllo {
public:
    // The session with the other Mac: its name, whether this Mac commands,
    // and whether the link is still being set up.
    struct Sessione {
        std::string nome;
        bool comando = false;
        bool inAllestimento = false;
    };

    static MotoreControllo& condiviso();

    virtual ~MotoreControllo() = default;

    virtual void avviaVedetta();
    virtual void caricaBordo();
    virtual bool diLa() const;
    virtual bool inSessione() const;
    virtual void riprendiCursore();
    virtual void riprendiDopoSchermo();
    virtual std::optional<Sessione> sessioneAttuale() const;
    virtual void sospendiPerSchermo();
    virtual void spegni();
    virtual void stacca(const std::string& motivo);
};

} // namespace orvanto

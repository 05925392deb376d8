#include "platform/xsettings/XSettings.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orvanto {

namespace {

// Reads the property's fields in its own byte order, never past its end.
class Lettore {
public:
    Lettore(std::span<const std::uint8_t> dati, bool grande) : dati_(dati), grande_(grande) {}

    bool salta(std::size_t n) {
        if (n > dati_.size() - pos_) return false;
        pos_ += n;
        return true;
    }
    template <class T> bool numero(T& valore) {
        if (sizeof(T) > dati_.size() - pos_) return false;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            const std::size_t b = grande_ ? i : sizeof(T) - 1 - i;
            v = (v << 8) | dati_[pos_ + b];
        }
        valore = static_cast<T>(v);
        pos_ += sizeof(T);
        return true;
    }
    // `n` bytes of text, then padding to a multiple of four.
    bool testo(std::size_t n, std::string& valore) {
        const std::size_t conPadding = (n + 3) & ~std::size_t(3);
        if (n > dati_.size() - pos_ || conPadding > dati_.size() - pos_) return false;
        valore.assign(reinterpret_cast<const char*>(dati_.data() + pos_), n);
        pos_ += conPadding;
        return true;
    }

private:
    std::span<const std::uint8_t> dati_;
    bool grande_;
    std::size_t pos_ = 0;
};

xcb_atom_t atomo(xcb_connection_t* c, const char* nome) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(nome)), nome),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

} // namespace

std::optional<XSettings::Valori> XSettings::leggi(std::span<const std::uint8_t> dati) {
    if (dati.empty() || (dati[0] != 0 && dati[0] != 1)) return std::nullopt;
    Lettore l(dati, dati[0] == 1); // MSBFirst is 1
    std::uint32_t serie = 0, quanti = 0;
    if (!l.salta(4) || !l.numero(serie) || !l.numero(quanti)) return std::nullopt;
    Valori valori;
    for (std::uint32_t i = 0; i < quanti; ++i) {
        std::uint8_t tipo = 0;
        std::uint16_t lunghezza = 0;
        std::string nome;
        std::uint32_t ultimaSerie = 0;
        if (!l.numero(tipo) || !l.salta(1) || !l.numero(lunghezza) || !l.testo(lunghezza, nome) ||
            !l.numero(ultimaSerie))
            return std::nullopt;
        switch (tipo) {
        case 0: {
            std::int32_t intero = 0;
            if (!l.numero(intero)) return std::nullopt;
            valori[nome] = intero;
            break;
        }
        case 1: {
            std::uint32_t n = 0;
            std::string testo;
            if (!l.numero(n) || !l.testo(n, testo)) return std::nullopt;
            valori[nome] = std::move(testo);
            break;
        }
        case 2: {
            Colore colore{};
            if (!l.numero(colore.rosso) || !l.numero(colore.blu) || !l.numero(colore.verde) ||
                !l.numero(colore.alfa))
                return std::nullopt;
            valori[nome] = colore;
            break;
        }
        default: return std::nullopt;
        }
    }
    return valori;
}

struct XSettings::Connessione {
    xcb_connection_t* c = nullptr;
    xcb_atom_t selezione = XCB_ATOM_NONE;
    xcb_atom_t proprieta = XCB_ATOM_NONE;
};

XSettings::XSettings(const std::string& display) : c_(std::make_unique<Connessione>()) {
    c_->c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(c_->c)) {
        xcb_disconnect(c_->c);
        c_->c = nullptr;
        return;
    }
    c_->selezione = atomo(c_->c, "_XSETTINGS_S0");
    c_->proprieta = atomo(c_->c, "_XSETTINGS_SETTINGS");
}

XSettings::~XSettings() {
    if (c_->c) xcb_disconnect(c_->c);
}

std::optional<XSettings::Valori> XSettings::attuali() {
    if (!c_->c) return std::nullopt;
    auto* proprietario =
        xcb_get_selection_owner_reply(c_->c, xcb_get_selection_owner(c_->c, c_->selezione), nullptr);
    const xcb_window_t finestra = proprietario ? proprietario->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(proprietario);
    if (finestra == XCB_WINDOW_NONE) return std::nullopt;
    // Read fresh each time: a manager that changes a setting rewrites the property.
    auto* r = xcb_get_property_reply(
        c_->c, xcb_get_property(c_->c, 0, finestra, c_->proprieta, c_->proprieta, 0, 1 << 16), nullptr);
    if (!r) return std::nullopt;
    const auto* dati = static_cast<const std::uint8_t*>(xcb_get_property_value(r));
    const auto valori =
        leggi(std::span(dati, static_cast<std::size_t>(std::max(0, xcb_get_property_value_length(r)))));
    std::free(r);
    return valori;
}

bool XSettings::movimentoRidotto() {
    if (const auto valori = attuali()) {
        const auto trovato = valori->find("Gtk/EnableAnimations");
        if (trovato == valori->end()) return false;
        const auto* intero = std::get_if<std::int32_t>(&trovato->second);
        return intero && *intero == 0;
    }
    const char* ambiente = std::getenv("ORVANTO_REDUCE_MOTION");
    return ambiente && std::strcmp(ambiente, "1") == 0;
}

} // namespace orvanto

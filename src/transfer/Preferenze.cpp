#include "transfer/Preferenze.hpp"

#include "platform/defaults/Defaults.hpp"

#include <cmath>
#include <limits>

namespace orvanto::Preferenze {
namespace {

Defaults& archivio() {
    return Defaults::standard();
}

std::optional<DefaultsValue> letto(std::string_view chiave) {
    return archivio().object(chiave);
}

// A stored number with a whole value; a text, a flag or a fraction is none.
std::optional<std::int64_t> intero(const std::optional<DefaultsValue>& valore) {
    if (!valore) return std::nullopt;
    if (const auto* n = std::get_if<std::int64_t>(&*valore)) return *n;
    if (const auto* r = std::get_if<double>(&*valore);
        r && std::isfinite(*r) && std::trunc(*r) == *r && std::fabs(*r) < 0x1p62)
        return static_cast<std::int64_t>(*r);
    return std::nullopt;
}

std::optional<double> reale(const DefaultsValue& valore) {
    if (const auto* n = std::get_if<std::int64_t>(&valore)) return static_cast<double>(*n);
    if (const auto* r = std::get_if<double>(&valore)) return *r;
    return std::nullopt;
}

// A flag, or the numbers 0 and 1; anything else converts to none.
std::optional<bool> flag(std::string_view chiave) {
    const auto valore = letto(chiave);
    if (!valore) return std::nullopt;
    if (const auto* b = std::get_if<bool>(&*valore)) return *b;
    if (const auto n = intero(valore); n && (*n == 0 || *n == 1)) return *n == 1;
    return std::nullopt;
}

template <class Caso> Caso caso(std::string_view chiave, Caso altrimenti) {
    if (const auto n = intero(letto(chiave)))
        if (const auto c = casoDi<Caso>(*n)) return *c;
    return altrimenti;
}

template <class Caso> void impostaCaso(std::string_view chiave, Caso c) {
    archivio().set(chiave, DefaultsValue{std::int64_t{valoreGrezzo(c)}});
}

void impostaTesto(std::string_view chiave, const std::optional<std::string>& testo) {
    if (testo)
        archivio().set(chiave, DefaultsValue{*testo});
    else
        archivio().remove(chiave);
}

} // namespace

std::optional<std::string> cartellaArrivo() {
    return archivio().string(chiaveCartellaArrivo);
}
void impostaCartellaArrivo(const std::optional<std::string>& cartella) {
    impostaTesto(chiaveCartellaArrivo, cartella);
}
std::optional<std::string> cartellaPersonale() {
    return archivio().string(chiaveCartellaPersonale);
}
void impostaCartellaPersonale(const std::optional<std::string>& cartella) {
    impostaTesto(chiaveCartellaPersonale, cartella);
}

bool automatico() {
    return flag(chiaveAutomatico).value_or(false);
}
void impostaAutomatico(bool acceso) {
    archivio().set(chiaveAutomatico, DefaultsValue{acceso});
}
bool widgetAcceso() {
    return flag(chiaveWidgetAcceso).value_or(true);
}
void impostaWidgetAcceso(bool acceso) {
    archivio().set(chiaveWidgetAcceso, DefaultsValue{acceso});
}

// The settings' integer reading: numeric text counts, anything else is 0.
ModoWidget widgetModo() {
    return casoDi<ModoWidget>(archivio().integer(chiaveWidgetModo)).value_or(ModoWidget::angolo);
}
void impostaWidgetModo(ModoWidget modo) {
    impostaCaso(chiaveWidgetModo, modo);
}
AngoloWidget widgetAngolo() {
    return caso(chiaveWidgetAngolo, AngoloWidget::bassoDestra);
}
void impostaWidgetAngolo(AngoloWidget angolo) {
    impostaCaso(chiaveWidgetAngolo, angolo);
}
MisuraWidget widgetMisura() {
    return caso(chiaveWidgetMisura, MisuraWidget::medio);
}
void impostaWidgetMisura(MisuraWidget misura) {
    impostaCaso(chiaveWidgetMisura, misura);
}

std::optional<Punto> posizioneWidget() {
    const auto valore = letto(chiavePosizioneWidget);
    const auto* lista = valore ? std::get_if<DefaultsList>(&*valore) : nullptr;
    if (!lista || lista->size() != 2) return std::nullopt;
    const auto x = reale((*lista)[0]);
    const auto y = reale((*lista)[1]);
    if (!x || !y) return std::nullopt;
    return Punto{*x, *y};
}

void impostaPosizioneWidget(const std::optional<Punto>& posizione) {
    if (posizione)
        archivio().set(chiavePosizioneWidget, DefaultsValue{DefaultsList{posizione->x, posizione->y}});
    else
        archivio().remove(chiavePosizioneWidget);
}

} // namespace orvanto::Preferenze

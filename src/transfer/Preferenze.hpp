#pragma once

#include "transfer/ValoriWidget.hpp"

#include <optional>
#include <string>
#include <string_view>

// The remembered choices of file transfer and of the send widget, in the
// application's own settings. Reading never fails and never writes: a
// missing or malformed value reads as its default.
namespace orvanto::Preferenze {

inline constexpr std::string_view chiaveCartellaArrivo = "trasferimento.cartella.arrivo";
inline constexpr std::string_view chiaveCartellaPersonale = "trasferimento.cartella.personale";
inline constexpr std::string_view chiaveAutomatico = "trasferimento.automatico";
inline constexpr std::string_view chiaveWidgetAcceso = "trasferimento.widget.acceso";
inline constexpr std::string_view chiaveWidgetModo = "trasferimento.widget.modo";
inline constexpr std::string_view chiaveWidgetAngolo = "trasferimento.widget.angolo";
inline constexpr std::string_view chiaveWidgetMisura = "trasferimento.widget.misura";
inline constexpr std::string_view chiavePosizioneWidget = "trasferimento.widget.posizione";

struct Punto {
    double x = 0;
    double y = 0;
    bool operator==(const Punto&) const = default;
};

// Folders: a stored number reads as its text. Writing none removes the key.
std::optional<std::string> cartellaArrivo();
void impostaCartellaArrivo(const std::optional<std::string>& cartella);
std::optional<std::string> cartellaPersonale();
void impostaCartellaPersonale(const std::optional<std::string>& cartella);

// True only for a stored true or the number 1.
bool automatico();
void impostaAutomatico(bool acceso);
// False only for a stored false or the number 0.
bool widgetAcceso();
void impostaWidgetAcceso(bool acceso);

// An integer of no case reads as `angolo`, no integer at all as `sempre`;
// the corner and the size read anything but one of their cases as the default.
ModoWidget widgetModo();
void impostaWidgetModo(ModoWidget modo);
AngoloWidget widgetAngolo();
void impostaWidgetAngolo(AngoloWidget angolo);
MisuraWidget widgetMisura();
void impostaWidgetMisura(MisuraWidget misura);

// Where the widget was last dragged to: exactly two numbers, x then y.
std::optional<Punto> posizioneWidget();
void impostaPosizioneWidget(const std::optional<Punto>& posizione);

} // namespace orvanto::Preferenze

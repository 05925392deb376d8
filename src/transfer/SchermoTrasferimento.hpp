#pragma once

#include "transfer/MacTrovato.hpp"
#include "transfer/ValoriWidget.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvanto {

// The status row of the transfer window.
struct FTStatusRowView {
    struct State {
        enum class Caso { waiting, connected, reconnecting, refused, off, noCable, blocked, sospeso };
        Caso caso = Caso::off;
        std::string trasporto;  // waiting, connected
        std::string soggetto;   // connected, reconnecting, refused
        std::optional<int> mbs; // connected; the last figure for reconnecting

        static State waiting(std::string trasporto) { return {Caso::waiting, std::move(trasporto), {}, {}}; }
        static State connected(std::string trasporto, std::string soggetto, std::optional<int> mbs) {
            return {Caso::connected, std::move(trasporto), std::move(soggetto), mbs};
        }
        static State reconnecting(std::string soggetto, std::optional<int> lastMBs) {
            return {Caso::reconnecting, {}, std::move(soggetto), lastMBs};
        }
        static State refused(std::string soggetto) { return {Caso::refused, {}, std::move(soggetto), {}}; }
        static State semplice(Caso caso) { return {caso, {}, {}, {}}; }

        bool operator==(const State&) const = default;
    };
    // The row itself, a widget of transfer/ui.
    class Vista;
};

// One row of the transfer log.
struct FTReceivedLogView {
    struct Entry {
        enum class Kind { done, failed };
        std::string name;
        Kind kind = Kind::done;
        std::string size;   // done
        int mbs = 0;        // done
        std::string reason; // failed

        static Entry done(std::string name, std::string size, int mbs) {
            return {std::move(name), Kind::done, std::move(size), mbs, {}};
        }
        static Entry failed(std::string name, std::string reason) {
            return {std::move(name), Kind::failed, {}, 0, std::move(reason)};
        }
        bool operator==(const Entry&) const = default;
    };
    // The log itself, a widget of transfer/ui.
    class Vista;
};

// What the engine drives of its window; called on the main queue.
class SchermoTrasferimento {
  public:
    virtual ~SchermoTrasferimento() = default;
    virtual void mostraStato(const FTStatusRowView::State& stato) = 0;
    virtual void mostraRegistro(const std::vector<FTReceivedLogView::Entry>& voci, int riuscitiOggi) = 0;
    // No fraction: nothing in progress, both texts empty.
    virtual void mostraAvanzamento(std::optional<double> frazione, const std::string& fatti,
                                   const std::string& totale, int inCoda) = 0;
    virtual void mostraDispositivi(const std::vector<MacTrovato>& dispositivi,
                                   const std::optional<std::string>& scelto, bool sceltaPossibile) = 0;
};

// The floating drop widget, made by the windows' side.
class WidgetInvio {
  public:
    struct Punto {
        double x = 0;
        double y = 0;
    };
    virtual ~WidgetInvio() = default;
    virtual void impostaAngolo(AngoloWidget angolo) = 0;
    virtual void impostaMisura(MisuraWidget misura) = 0;
    virtual void impostaPosizioneLibera(std::optional<Punto> posizione) = 0;
    virtual void impostaModo(ModoWidget modo) = 0;
    virtual void impostaDestinazione(const std::string& nome) = 0;
    virtual void accendi() = 0;
    virtual void spegni() = 0;
    std::function<void(const std::vector<std::filesystem::path>&)> alRilascio;
};

} // namespace orvanto

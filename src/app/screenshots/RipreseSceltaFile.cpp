#include "app/screenshots/RipreseSceltaFile.hpp"

#include "transfer/TestMotoreTrasferimento.hpp"
#include "transfer/ui/FTRolePickerRow.hpp"
#include "transfer/ui/FTSceltaRapida.hpp"

#include <QCoreApplication>
#include <functional>
#include <memory>
#include <string>

namespace orvanto {
namespace {

using St = FTStatusRowView::State;

MacTrovato pari(std::string nome, std::string dispositivo, TipoCollegamento link) {
    MacTrovato m;
    m.servizio = nome;
    m.nome = std::move(nome);
    m.dispositivo = std::move(dispositivo);
    m.percorso = Percorso{"169.254.7.1", "thunderbolt0", "Thunderbolt", link, "169.254.7.2"};
    return m;
}

std::shared_ptr<TestMotoreTrasferimento> motoreRipresa() {
    MotoreTrasferimento::Ambiente ambiente;
    ambiente.casa = "/home/anna";
    auto motore = TestMotoreTrasferimento::crea(std::move(ambiente));
    motore->accesoFinto = true;
    motore->dispositiviFinti = {{pari("Studio di Bruno", "mac", TipoCollegamento::thunderbolt),
                                 pari("iMac di Carla", "mac", TipoCollegamento::ethernet),
                                 pari("iPad di Sara", "ipad", TipoCollegamento::wifi)},
                                "iMac di Carla",
                                true};
    return motore;
}

// The picker on a scripted engine in the state `prepara` sets.
Scena scelta(const std::function<void(TestMotoreTrasferimento&)>& prepara) {
    struct Portatore final : QWidget {
        std::shared_ptr<TestMotoreTrasferimento> motore = motoreRipresa();
        ~Portatore() override {
            if (FTSceltaRapida* picker = FTSceltaRapida::attuale()) picker->chiudi();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    if (FTSceltaRapida* vecchia = FTSceltaRapida::attuale()) vecchia->chiudi();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto portatore = std::make_unique<Portatore>();
    prepara(*portatore->motore);
    FTSceltaRapida::fonte() = FonteSceltaFile::di(*portatore->motore);
    FTSceltaRapida::mostra();
    QWidget* pannello = FTSceltaRapida::attuale()->pannello();
    return Scena{std::move(portatore), pannello};
}

// The start window's row, as wide as its card, showing `stato`.
Scena riga(St stato) {
    auto motore = motoreRipresa();
    motore->statoFinto = std::move(stato);
    auto vista = std::make_unique<FTRolePickerRow>(motore);
    vista->setAutoFillBackground(true);
    // Its lines wrap where the font needs it: as tall as they are at that width.
    vista->resize(520, vista->hasHeightForWidth() ? vista->heightForWidth(520) : vista->sizeHint().height());
    QWidget* soggetto = vista.get();
    return Scena{std::move(vista), soggetto};
}

} // namespace

std::vector<Ripresa> ripreseSceltaFile() {
    return {
        {"transfer-picker-list", [] { return scelta([](TestMotoreTrasferimento&) {}); }},
        {"transfer-picker-one",
         [] {
             return scelta([](TestMotoreTrasferimento& m) {
                 m.dispositiviFinti.elenco.resize(1);
                 m.dispositiviFinti.scelto.reset();
             });
         }},
        {"transfer-picker-sending",
         [] {
             return scelta([](TestMotoreTrasferimento& m) { m.dispositiviFinti.sceltaPossibile = false; });
         }},
        {"transfer-picker-waiting",
         [] { return scelta([](TestMotoreTrasferimento& m) { m.dispositiviFinti = {}; }); }},
        {"transfer-picker-paused",
         [] { return scelta([](TestMotoreTrasferimento& m) { m.sospesoFinto = true; }); }},
        {"transfer-picker-off",
         [] { return scelta([](TestMotoreTrasferimento& m) { m.accesoFinto = false; }); }},
        {"transfer-row-waiting", [] { return riga(St::waiting("Thunderbolt")); }},
        {"transfer-row-connected", [] { return riga(St::connected("Thunderbolt", "iMac di Carla", 940)); }},
        {"transfer-row-reconnecting", [] { return riga(St::reconnecting("iMac di Carla", 940)); }},
        {"transfer-row-refused", [] { return riga(St::refused("Studio di Bruno")); }},
        {"transfer-row-off", [] { return riga(St::semplice(St::Caso::off)); }},
        {"transfer-row-nocable", [] { return riga(St::semplice(St::Caso::noCable)); }},
        {"transfer-row-blocked", [] { return riga(St::semplice(St::Caso::blocked)); }},
        {"transfer-row-paused", [] { return riga(St::semplice(St::Caso::sospeso)); }},
    };
}

} // namespace orvanto

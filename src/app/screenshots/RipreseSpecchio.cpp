#include "app/screenshots/RipreseSpecchio.hpp"

#include "mirror/ui/SCFinestraSpecchio.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <chrono>
#include <functional>
#include <string>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

// Keeps the window object alive while its picture is taken.
struct Portatore final : QWidget {
    std::shared_ptr<SCFinestraSpecchio> specchio;
};

bool finoA(const std::function<bool()>& fatto, std::chrono::milliseconds entro = 10s) {
    const auto limite = std::chrono::steady_clock::now() + entro;
    while (std::chrono::steady_clock::now() < limite) {
        MainQueue::shared().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (fatto()) return true;
    }
    return false;
}

std::optional<DispositivoCattura> sorgente(const std::string& grafo) {
    DispositivoCattura d;
    d.id = "ripresa";
    d.nome = "iPhone di Anna";
    d.nodo = grafo;
    d.tipo = DispositivoCattura::Tipo::lavfi;
    return d;
}

std::string prova(int larghezza, int altezza) {
    // In RGB: YUV 4:2:0 would round an odd width down, to a size no model has.
    return "testsrc2=size=" + std::to_string(larghezza) + "x" + std::to_string(altezza) +
           ":rate=30,format=rgb24,realtime";
}

enum class Stato { diretta, attesa, fantasma };

Scena specchio(int larghezza, int altezza, Stato stato = Stato::diretta) {
    SCFinestraSpecchio::cattura = [grafo = prova(larghezza, altezza)](const std::string&) {
        return sorgente(grafo);
    };
    SCFinestraSpecchio::contaTelefoni = [] { return TelefoniSullaUSB::Conteggio{0, false}; };
    auto portatore = std::make_unique<Portatore>();
    const DispositivoUSB dispositivo{"ripresa", "iPhone di Anna"};
    auto& f = portatore->specchio = SCFinestraSpecchio::crea(dispositivo);
    f->mostra(0);
    // The first picture, then a few more painted.
    finoA([&] { return f->cambiMisura() > 0; });
    finoA([] { return false; }, 500ms);
    if (stato == Stato::attesa) f->dispositivoSparito();
    if (stato == Stato::fantasma) {
        // Listed still, but silent and gone from the bus.
        SCFinestraSpecchio::cattura = [](const std::string&) { return std::optional<DispositivoCattura>(); };
        f->riprendi(dispositivo);
        // The first tick still counts the last session's frames.
        for (int i = 0; i < 10 && !f->fantasma(); ++i)
            f->ogniSecondo();
    }
    QWidget* finestra = f->finestra();
    return {std::move(portatore), finestra};
}

Scena illeggibile() {
    SCFinestraSpecchio::cattura = [](const std::string&) { return sorgente("nessunfiltro"); };
    auto portatore = std::make_unique<Portatore>();
    auto& f = portatore->specchio = SCFinestraSpecchio::crea({"ripresa", "iPhone di Anna"});
    f->mostra(0);
    finoA([&] { return f->etichetta() && !f->etichetta()->isHidden(); });
    QWidget* finestra = f->finestra();
    return {std::move(portatore), finestra};
}

} // namespace

std::vector<Ripresa> ripreseSpecchio() {
    return {
        {"mirror-notch", [] { return specchio(1170, 2532); }},
        {"mirror-island", [] { return specchio(1179, 2556); }},
        {"mirror-home-button", [] { return specchio(750, 1334); }},
        {"mirror-ipad-landscape", [] { return specchio(2048, 1536); }},
        {"mirror-capture-adapter", [] { return specchio(1920, 1080); }},
        {"mirror-waiting", [] { return specchio(1170, 2532, Stato::attesa); }},
        {"mirror-ghost", [] { return specchio(1179, 2556, Stato::fantasma); }},
        {"mirror-unreadable", [] { return illeggibile(); }},
    };
}

} // namespace orvanto

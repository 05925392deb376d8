#include "app/screenshots/RipreseTrasferimento.hpp"

#include "control/ui/PCPermissionsSheetController.hpp"
#include "transfer/Autorizzazioni.hpp"
#include "transfer/DestinatariFile.hpp"
#include "transfer/TestMotoreTrasferimento.hpp"
#include "transfer/TestoByte.hpp"
#include "transfer/ui/FTDropBoxView.hpp"
#include "transfer/ui/FTMetrics.hpp"
#include "transfer/ui/FTProgressStrip.hpp"
#include "transfer/ui/FTReceivedLogView.hpp"
#include "transfer/ui/FTStatusRowView.hpp"
#include "transfer/ui/FTTransferWindowController.hpp"
#include "transfer/ui/FinestraWidgetInvio.hpp"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QUrl>
#include <QGridLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace orvanto {
namespace {

using St = FTStatusRowView::State;
using Entry = FTReceivedLogView::Entry;

// The views `fai` puts into a column on the window's background, as wide
// as the transfer window's columns.
Scena colonna(int larghezza, const std::function<void(QVBoxLayout&)>& fai) {
    auto riquadro = std::make_unique<QWidget>();
    riquadro->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(riquadro.get());
    layout->setContentsMargins(FTMetrics::padding, FTMetrics::topInset, FTMetrics::padding,
                               FTMetrics::bottomInset);
    layout->setSpacing(FTMetrics::columnsSpacing);
    fai(*layout);
    riquadro->resize(std::max(larghezza, riquadro->minimumSizeHint().width()), riquadro->sizeHint().height());
    QWidget* soggetto = riquadro.get();
    return {std::move(riquadro), soggetto};
}

// The send widget in its three sizes, resting (top row) and under a file
// drag (bottom row), drawn on the window's background.
class WidgetInvioInFila final : public QWidget {
  public:
    WidgetInvioInFila() {
        setAutoFillBackground(true);
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/anna/Relazione.pdf"))});
        for (bool sopra : {false, true}) {
            for (MisuraWidget misura : {MisuraWidget::piccolo, MisuraWidget::medio, MisuraWidget::grande}) {
                auto widget = std::make_unique<FinestraWidgetInvio>(FinestraWidgetInvio::Ambiente{});
                widget->impostaMisura(misura);
                widget->impostaDestinazione("Studio di Bruno");
                if (sopra) {
                    QDragEnterEvent entra(QPoint(4, 4), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
                    QCoreApplication::sendEvent(widget->finestra().childAt(1, 1), &entra);
                }
                widgets_.push_back(std::move(widget));
            }
        }
        resize(margine * 4 + 96 + 132 + 176, margine * 3 + 176 * 2);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter pittore(this);
        int x = margine, riga = 0;
        for (std::size_t i = 0; i < widgets_.size(); ++i) {
            if (i == 3) {
                x = margine;
                riga = 1;
            }
            QWidget& finestra = widgets_[i]->finestra();
            finestra.render(&pittore, QPoint(x, margine + riga * (176 + margine)), QRegion(),
                            QWidget::DrawChildren);
            x += finestra.width() + margine;
        }
    }

  private:
    static constexpr int margine = 24;
    std::vector<std::unique_ptr<FinestraWidgetInvio>> widgets_;
};

MacTrovato trovato(std::string nome, std::string dispositivo = "mac") {
    MacTrovato m;
    m.servizio = nome;
    m.nome = std::move(nome);
    m.dispositivo = std::move(dispositivo);
    m.percorso = Percorso{"169.254.7.1", "thunderbolt0", "Thunderbolt", TipoCollegamento::thunderbolt, "169.254.7.2"};
    return m;
}

// The transfer window on a scripted engine that `prepara` sets up, then
// `dopo` on the engine and the window. The window keeps itself: the one of
// the scene before is closed first.
Scena finestraTrasferimento(const std::function<void(TestMotoreTrasferimento&)>& prepara,
                            const std::function<void(TestMotoreTrasferimento&)>& dopo = {}) {
    if (auto* vecchia = FTTransferWindowController::condiviso()) vecchia->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Autorizzazioni::dimenticaTutti();
    Autorizzazioni::ricordaConsentito(std::vector<std::uint8_t>(32, 0x3c), "Portatile di Anna", "mac");
    Autorizzazioni::ricordaConsentito(std::vector<std::uint8_t>(32, 0x7e), "iPad di Carla", "ipad");
    Autorizzazioni::ricordaBloccato(std::vector<std::uint8_t>(32, 0xa5), "Studio di Bruno", "mac");
    MotoreTrasferimento::Ambiente ambiente;
    ambiente.casa = "/home/anna";
    auto motore = TestMotoreTrasferimento::crea(std::move(ambiente));
    motore->cartellaArrivoFinta = motore->cartellaPredefinita();
    motore->dispositiviFinti = {{trovato("Studio di Bruno"), trovato("iPhone di Carla", "iphone")},
                                "Studio di Bruno", true};
    motore->registroFinto = {
        {Entry::done("Foto vacanze", testoByte(1'500'000'000), 1120), {}, true},
        {Entry::failed("Presentazione.key", "Sull'altro computer non c'è abbastanza spazio"), {}, false},
        {Entry::done("Relazione.pdf", testoByte(82'400'000), 640), {}, true}};
    motore->riuscitiOggiFinti = 2;
    prepara(*motore);
    FTTransferWindowController::usaAmbiente({motore, nullptr, nullptr, nullptr});
    FTTransferWindowController::mostra();
    if (dopo) dopo(*motore);
    FTTransferWindowController::usaAmbiente({});
    return {nullptr, FTTransferWindowController::condiviso()};
}

void acceso(TestMotoreTrasferimento& m, St stato) {
    m.statoFinto = std::move(stato);
    m.accesoFinto = true;
    m.intentoAccesoFinto = true;
}

std::string nomeLungo() {
    return "Relazione trimestrale del gruppo di progettazione, versione finale rivista (3).pdf";
}

} // namespace

std::vector<Ripresa> ripreseTrasferimento() {
    return {
        {"ft-window-off",
         [] {
             return finestraTrasferimento([](TestMotoreTrasferimento& m) {
                 m.dispositiviFinti = {};
                 m.registroFinto.clear();
                 m.riuscitiOggiFinti = 0;
             });
         }},
        {"ft-window-waiting",
         [] {
             return finestraTrasferimento([](TestMotoreTrasferimento& m) {
                 acceso(m, St::waiting("Cavo Thunderbolt"));
                 m.dispositiviFinti = {};
             });
         }},
        {"ft-window-connected",
         [] {
             return finestraTrasferimento(
                 [](TestMotoreTrasferimento& m) { acceso(m, St::connected("Cavo Thunderbolt", "Studio di Bruno", 1240)); });
         }},
        {"ft-window-sending",
         [] {
             return finestraTrasferimento(
                 [](TestMotoreTrasferimento& m) {
                     acceso(m, St::connected("Cavo Thunderbolt", "Studio di Bruno", 1240));
                     m.dispositiviFinti.sceltaPossibile = false;
                 },
                 [](TestMotoreTrasferimento& m) {
                     if (auto schermo = m.schermo.lock())
                         schermo->mostraAvanzamento(0.42, testoByte(640'000'000), testoByte(1'500'000'000), 2);
                 });
         }},
        {"ft-window-suspended",
         [] {
             return finestraTrasferimento([](TestMotoreTrasferimento& m) {
                 acceso(m, St::semplice(St::Caso::sospeso));
                 m.sospesoFinto = true;
             });
         }},
        {"ft-window-incoming",
         [] {
             return finestraTrasferimento(
                 [](TestMotoreTrasferimento& m) { acceso(m, St::connected("Cavo Thunderbolt", "Studio di Bruno", 1240)); },
                 [](TestMotoreTrasferimento&) {
                     FTTransferWindowController::mostraInArrivo("Portatile di Anna", "482913", 20, [](DecisioneFile) {});
                 });
         }},
        {"ft-window-outgoing",
         [] {
             return finestraTrasferimento(
                 [](TestMotoreTrasferimento& m) { acceso(m, St::waiting("Cavo Thunderbolt")); },
                 [](TestMotoreTrasferimento&) { FTTransferWindowController::mostraInUscita("Studio di Bruno", "482913"); });
         }},
        {"ft-window-sheet",
         [] {
             Scena scena = finestraTrasferimento(
                 [](TestMotoreTrasferimento& m) { acceso(m, St::connected("Cavo Thunderbolt", "Studio di Bruno", 1240)); });
             DestinatariFile::dimenticaTutte();
             DestinatariFile::ricorda("Portatile di Marco", std::vector<std::uint8_t>(32, 0x19), "Portatile di Marco");
             auto* finestra = FTTransferWindowController::condiviso();
             finestra->apriFoglioPermessi();
             scena.soggetto = finestra->foglioPermessi();
             return scena;
         }},
        {"ft-status-row",
         [] {
             return colonna(720, [](QVBoxLayout& l) {
                 const St stati[] = {
                     St::semplice(St::Caso::off),
                     St::waiting("Cavo Thunderbolt"),
                     St::connected("Cavo Thunderbolt", "Studio di Bruno", 1240),
                     St::connected("Cavo Thunderbolt", "Studio di Bruno", std::nullopt),
                     St::reconnecting("Studio di Bruno", 980),
                     St::reconnecting("Studio di Bruno", std::nullopt),
                     St::refused("Studio di Bruno"),
                     St::semplice(St::Caso::noCable),
                     St::semplice(St::Caso::blocked),
                     St::semplice(St::Caso::sospeso),
                 };
                 for (const St& stato : stati) {
                     auto* riga = new FTStatusRowView::Vista;
                     riga->mostra(stato);
                     l.addWidget(riga);
                 }
                 for (bool inArrivo : {true, false}) {
                     auto* riga = new FTStatusRowView::Vista;
                     riga->mostra(St::semplice(St::Caso::off));
                     riga->mostraRichiesta("Portatile di Anna", inArrivo);
                     l.addWidget(riga);
                 }
             });
         }},
        {"ft-drop-box",
         [] {
             return colonna(720, [](QVBoxLayout& l) {
                 auto* griglia = new QGridLayout;
                 griglia->setSpacing(FTMetrics::columnGap);
                 const FTDropBoxView::State stati[] = {FTDropBoxView::Ready{"Studio di Bruno"},
                                                       FTDropBoxView::Hovering{1, testoByte(1'500'000)},
                                                       FTDropBoxView::Hovering{12, testoByte(2'250'000'000)},
                                                       FTDropBoxView::Disabled{}};
                 int i = 0;
                 for (const auto& stato : stati) {
                     auto* box = new FTDropBoxView;
                     box->setState(stato);
                     griglia->addWidget(box, i / 2, i % 2);
                     ++i;
                 }
                 l.addLayout(griglia);
             });
         }},
        {"ft-send-widget",
         [] {
             auto fila = std::make_unique<WidgetInvioInFila>();
             QWidget* soggetto = fila.get();
             return Scena{std::move(fila), soggetto};
         }},
        {"ft-progress-strip",
         [] {
             return colonna(360, [](QVBoxLayout& l) {
                 const FTProgressStrip::Content contenuti[] = {
                     FTProgressStrip::IdleLeft{}, FTProgressStrip::Sending{0.42},
                     FTProgressStrip::Detail{testoByte(640'000'000), testoByte(1'500'000'000), 1},
                     FTProgressStrip::Detail{testoByte(1'200'000'000), testoByte(4'000'000'000), 3},
                     FTProgressStrip::IdleRight{}};
                 for (const auto& contenuto : contenuti) {
                     auto* striscia = new FTProgressStrip;
                     striscia->mostra(contenuto);
                     l.addWidget(striscia);
                 }
             });
         }},
        {"ft-received-log-empty",
         [] { return colonna(400, [](QVBoxLayout& l) { l.addWidget(new FTReceivedLogView::Vista); }); }},
        {"ft-received-log",
         [] {
             return colonna(400, [](QVBoxLayout& l) {
                 auto* registro = new FTReceivedLogView::Vista;
                 registro->mostra(
                     {Entry::done("Foto vacanze", testoByte(1'500'000'000), 1120),
                      Entry::done(nomeLungo(), testoByte(82'400'000), 640),
                      Entry::failed("Presentazione.key", "Sull'altro computer non c'è abbastanza spazio"),
                      Entry::failed("appunti.txt", ""), Entry::done("vuoto.txt", testoByte(0), 0),
                      Entry::done("<b>x</b>.txt", testoByte(12'000), 3)});
                 l.addWidget(registro);
             });
         }},
    };
}

} // namespace orvanto

#include "diagnostics/ui/SezioneFeedback.hpp"

#include "diagnostics/InvioFeedback.hpp"
#include "diagnostics/ui/GDContattoRow.hpp"
#include "diagnostics/ui/GDFeedbackFormView.hpp"
#include "guide/GDSection.hpp"
#include "guide/ui/GDCardView.hpp"
#include "guide/ui/GDFinestraGuida.hpp"
#include "guide/ui/GDFont.hpp"
#include "guide/ui/GDTesti.hpp"
#include "guide/ui/GDViste.hpp"

#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>

namespace orvanto {
namespace {

void chiediLinea(GDContattoRow& riga) {
    if (const auto& indirizzo = riga.indirizzoQR()) return riga.mostraQR(*indirizzo);
    riga.mostraOccupato(true);
    riga.mostraNota(std::nullopt, false);
    InvioFeedback::chiediContatto([riga = QPointer(&riga)](InvioFeedback::EsitoLinea esito) {
        if (!riga) return;
        riga->mostraOccupato(false);
        using Caso = InvioFeedback::EsitoLinea::Caso;
        switch (esito.caso) {
        case Caso::qr: return riga->mostraQR(esito.indirizzo);
        case Caso::nonAttiva:
            riga->mostraNota(L("guide.feedback.fondatore.nonAttiva"), false);
            return riga->blocca();
        case Caso::troppe: return riga->mostraNota(L("guide.feedback.fondatore.troppe"), false);
        case Caso::errore:
        case Caso::senzaRete: return riga->mostraNota(L("guide.feedback.fondatore.errore"), true);
        }
    });
}

} // namespace

QWidget* sezioneFeedback() {
    auto* sezione = new QWidget;
    auto* pila = new QVBoxLayout(sezione);
    pila->setContentsMargins(0, 0, 0, 0);
    pila->setSpacing(10);
    pila->addWidget(new GDFeedbackFormView);
    pila->addWidget(gdLabel(L("guide.feedback.altre"), GDFont::regular13(), GDColor::label, false));

    auto* card = gdCard(true);
    auto* righe = new QVBoxLayout(card);
    righe->setContentsMargins(15, 0, 15, 0);
    righe->setSpacing(0);
    QPointer<QWidget> custode(sezione);
    righe->addWidget(new GDContattoRow(
        "lifepreserver", L("guide.feedback.problema.titolo"), L("guide.feedback.problema.testo"),
        L("guide.feedback.problema.azione"), true, [custode] {
            if (!custode) return;
            if (auto* guida = dynamic_cast<GDFinestraGuida*>(custode->window()))
                guida->mostraManuale(GDSection::problems, "log-assistenza");
        }));
    righe->addWidget(new GDContattoRow("star", L("guide.feedback.trustpilot.titolo"), L("guide.feedback.trustpilot.testo"),
                                       L("guide.feedback.trustpilot.azione"), true, [] {
                                           InvioFeedback::apriIndirizzo(InvioFeedback::indirizzoRecensioni());
                                       }));
    auto* fondatore = new GDContattoRow("bubble.left", L("guide.feedback.fondatore.titolo"),
                                        L("guide.feedback.fondatore.testo"), L("guide.feedback.fondatore.azione"), false,
                                        nullptr);
    QObject::connect(fondatore->pulsante(), &QPushButton::clicked, fondatore, [fondatore] { chiediLinea(*fondatore); });
    righe->addWidget(fondatore);
    pila->addWidget(card);
    return sezione;
}

} // namespace orvanto

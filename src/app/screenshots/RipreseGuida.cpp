#include "app/screenshots/RipreseGuida.hpp"

#include "app/ui/CollegamentiGuida.hpp"
#include "connector/GuidaPerAssistenti.hpp"
#include "guide/GDSearchIndex.hpp"
#include "guide/ui/GDCardView.hpp"
#include "guide/ui/GDFont.hpp"
#include "guide/ui/GDNoteView.hpp"
#include "guide/ui/GDPulsanteInvio.hpp"
#include "guide/ui/GDSeparatore.hpp"
#include "guide/ui/GDTesti.hpp"
#include "guide/ui/GDViste.hpp"
#include "guide/ui/GDWindowController.hpp"

#include <QBoxLayout>
#include <QLineEdit>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvanto {
namespace {

Scena guida(const std::function<std::unique_ptr<GDWindowController>()>& crea,
            const QString& ricerca = {}) {
    // The texts and the index the application gives the guide at launch.
    collegaGuida();
    GDSearchIndex::impostaVoci([] { return GuidaPerAssistenti::vociDellIndice(); });
    struct Portatore final : QWidget {
        std::unique_ptr<GDWindowController> guida;
    };
    auto portatore = std::make_unique<Portatore>();
    portatore->guida = crea();
    QWidget* soggetto = &portatore->guida->window();
    if (!ricerca.isEmpty()) soggetto->findChild<QLineEdit*>()->setText(ricerca);
    return Scena{std::move(portatore), soggetto};
}

// The helpers the feedback views are built from, side by side.
Scena kit() {
    auto pannello = std::make_unique<QWidget>();
    pannello->resize(760, 10);
    auto* colonna = new QVBoxLayout(pannello.get());
    colonna->setContentsMargins(20, 20, 20, 20);
    colonna->setSpacing(12);
    const std::pair<GDNoteView::Tone, const char*> toni[] = {{GDNoteView::Tone::blue, "info.circle"},
                                                             {GDNoteView::Tone::amber, "exclamationmark.triangle"},
                                                             {GDNoteView::Tone::green, "checkmark.circle"},
                                                             {GDNoteView::Tone::gray, "lock"}};
    for (const auto& [tono, simbolo] : toni)
        colonna->addWidget(new GDNoteView(tono, simbolo, tono == GDNoteView::Tone::blue ? std::optional(L("guide.feedback.altre")) : std::nullopt,
                                          L("guide.feedback.parte.anonimo")));
    colonna->addWidget(new GDSeparatore);
    // A prominent card beside a plain one, to keep the panel within a small screen.
    auto* schede = new QHBoxLayout;
    schede->setSpacing(12);
    for (const bool prominente : {true, false}) {
        GDCardView* scheda = gdCard(prominente);
        auto* dentro = new QVBoxLayout(scheda);
        dentro->setContentsMargins(14, 12, 14, 12);
        dentro->addWidget(gdLabel(L("guide.feedback.trustpilot.titolo"), GDFont::regular13(), GDColor::label, false));
        dentro->addWidget(gdLabel(L("guide.feedback.trustpilot.testo"), GDFont::regular12(), GDColor::secondaryLabel, true));
        dentro->addWidget(gdLabel(L(prominente ? "guide.feedback.problema.titolo" : "guide.feedback.altre"),
                                  prominente ? GDFont::regular11() : GDFont::regular11_5(),
                                  prominente ? GDColor::errorText : GDColor::warningText, true));
        schede->addWidget(scheda, 1);
    }
    colonna->addLayout(schede);
    colonna->addWidget(gdHStack({gdSymbol("checkmark.circle", std::nullopt, 16), new GDPulsanteInvio(L("guide.wizard.done"), {})}, 8,
                                Qt::AlignVCenter));
    pannello->adjustSize();
    QWidget* soggetto = pannello.get();
    return Scena{std::move(pannello), soggetto};
}

} // namespace

std::vector<Ripresa> ripreseGuida() {
    return {
        {"guide-manual-ios-files",
         [] {
             return guida([] {
                 return std::make_unique<GDWindowController>(GDSection::fileTransfer,
                                                             std::string(GDSectionAnchors::iosFilesAnchor));
             });
         }},
        {"guide-wizard-step-2", [] { return guida([] { return std::make_unique<GDWindowController>(1); }); }},
        {"guide-design-kit", kit},
        {"guide-search",
         [] {
             return guida([] { return std::make_unique<GDWindowController>(GDSection::control, std::nullopt); },
                           QStringLiteral("iphone"));
         }},
    };
}

} // namespace orvanto

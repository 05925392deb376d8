#include "app/screenshots/RipreseGuida.hpp"

#include "app/ui/CollegamentiGuida.hpp"
#include "connector/GuidaPerAssistenti.hpp"
#include "guide/GDSearchIndex.hpp"
#include "guide/ui/GDWindowController.hpp"

#include <QLineEdit>

#include <functional>
#include <memory>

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
        {"guide-search",
         [] {
             return guida([] { return std::make_unique<GDWindowController>(GDSection::control, std::nullopt); },
                           QStringLiteral("iphone"));
         }},
    };
}

} // namespace orvanto

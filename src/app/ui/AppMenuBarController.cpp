#include "app/ui/AppMenuBarController.hpp"

#include "app/ui/BaseMenuIcona.hpp"
#include "foundation/ui/MenuAlClic.hpp"
#include "foundation/ui/MenuBarGlyph.hpp"
#include "foundation/L10n.hpp"

#include <QAction>
#include <QPointer>
#include <QTextDocument>

#include <utility>

namespace orvanto {
namespace {

QPointer<AppMenuBarController>& live() {
    static QPointer<AppMenuBarController> controller;
    return controller;
}

QString nomeApp() { return QString::fromStdString(L10n::text("common.app_name")); }

} // namespace

AppMenuBarController::AppMenuBarController(std::function<void()> impostazioni, std::function<void()> guida)
    : base_(std::make_unique<BaseMenuIcona>(std::move(guida), std::move(impostazioni))),
      testo_(new QAction(&menu_)), separatoreTesto_(new QAction(&menu_)) {
    impostaIcona();
    statusItem_.setToolTip(nomeApp());
    testo_->setEnabled(false);
    testo_->setVisible(false);
    separatoreTesto_->setSeparator(true);
    separatoreTesto_->setVisible(false);
    menu_.addAction(testo_);
    menu_.addAction(separatoreTesto_);
    base_->menu(menu_);
    statusItem_.setContextMenu(&menu_);
    apriMenuAlClic(statusItem_, menu_);
    statusItem_.show();
    live() = this;
}

AppMenuBarController::~AppMenuBarController() = default;

AppMenuBarController* AppMenuBarController::corrente() { return live().data(); }

void AppMenuBarController::mostra() { statusItem_.show(); }

void AppMenuBarController::nascondi() { statusItem_.hide(); }

void AppMenuBarController::mostraTesto(const std::optional<std::string>& testo) {
    testo_->setVisible(testo.has_value());
    separatoreTesto_->setVisible(testo.has_value());
    if (!testo) {
        testo_->setText({});
        statusItem_.setToolTip(nomeApp());
        return;
    }
    QString text = QString::fromStdString(*testo);
    // Names come from other machines: '&' would turn into a mnemonic, and
    // tray tooltips may render markup.
    testo_->setText(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
    statusItem_.setToolTip(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

void AppMenuBarController::impostaIcona() {
    statusItem_.setIcon(MenuBarGlyph::immagine(MenuBarGlyph::Kind::idle, MenuBarGlyph::lato));
}

} // namespace orvanto

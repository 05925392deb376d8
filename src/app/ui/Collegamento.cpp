#include "app/ui/Collegamento.hpp"

#include <QDesktopServices>
#include <QUrl>

namespace orvanto::Collegamento {

bool ammesso(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString schema = url.scheme().toLower();
    if (schema == QLatin1String("https")) return !url.host().isEmpty();
    return schema == QLatin1String("mailto") && !url.path().isEmpty();
}

bool apri(const QUrl& url) { return ammesso(url) && QDesktopServices::openUrl(url); }

} // namespace orvanto::Collegamento

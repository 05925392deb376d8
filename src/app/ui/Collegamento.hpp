#pragma once

class QUrl;

// The one way our windows open addresses: only https: pages and mailto:
// messages reach the desktop's handler; any other scheme (file:, http:,
// custom handlers) is refused, whatever text it came from.
namespace orvanto::Collegamento {

bool ammesso(const QUrl& url);
// False when refused or when the desktop could not open it.
bool apri(const QUrl& url);

} // namespace orvanto::Collegamento

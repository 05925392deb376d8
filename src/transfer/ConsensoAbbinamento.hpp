#pragma once

#include "transfer/ConsensiFile.hpp"

#include <optional>

namespace orvanto {

// Fills the listener's consent from the stored decisions, the
// application's one pending pairing request and the transfer window, and
// shows the code on the sending side while the other side decides.
namespace ConsensoAbbinamento {

ConsensiFile consensi();
// Claims the pending pairing request for file transfer; false while any
// request, this feature's own included, is pending.
bool prendiDomanda();
void lasciaDomanda();
// On the main thread.
void chiedi(const AltroCapoFile& altro, ConsensiFile::Risposta risposta);
void domandaDecaduta(const AltroCapoFile& altro, bool scaduta);
void ricorda(const AltroCapoFile& altro, DecisioneFile decisione);
// With the peer once it asks its user, with none once that ended. The mark
// that a code is on screen is set before it returns; the window follows on
// the main queue.
void mostraCodice(const std::optional<AltroCapoFile>& altro);

} // namespace ConsensoAbbinamento
} // namespace orvanto

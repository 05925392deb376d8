#pragma once

#include "foundation/network/TipoCollegamento.hpp"
#include "peer/Contenuto.hpp"
#include "peer/Messaggio.hpp"
#include "platform/crypto/Crypto.hpp"

#include <optional>
#include <string>

namespace orvanto {

// What the view of this machine's screen on a phone or tablet uses of a
// control link.
class CanaleVista {
  public:
    virtual ~CanaleVista() = default;

    // Stamped with the link's next sequence number.
    virtual void mandaEvento(Messaggio messaggio) = 0;
    virtual void manda(Contenuto contenuto) = 0;
    virtual const std::string& nomeAltrui() const = 0;
    virtual const std::optional<std::string>& ipLocale() const = 0;
    virtual const std::optional<std::string>& ipAltrui() const = 0;
    virtual TipoCollegamento strada() const = 0;
    // The key the view's video is sealed with.
    virtual const std::optional<Crypto::SymmetricKey>& chiaveSchermo() const = 0;
};

} // namespace orvanto

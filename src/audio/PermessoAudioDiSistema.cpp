#include "audio/PermessoAudioDiSistema.hpp"

namespace orvanto {

PermessoAudioDiSistema::Stato PermessoAudioDiSistema::stato() { return Stato::nonNoto; }

} // namespace orvanto

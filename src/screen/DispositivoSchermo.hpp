#pragma once

#include "foundation/network/BigliettoTXT.hpp"
#include "foundation/network/Candidato.hpp"
#include "foundation/network/Percorso.hpp"
#include "foundation/network/TipoCollegamento.hpp"
#include "platform/interfaces/InterfaceInfo.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

// A screen peer found by discovery: a plain value, nothing in it refers back.
struct DispositivoSchermo {
    std::string nome;
    std::string servizio;
    int porta = 0;
    std::vector<Candidato> candidati;
    std::optional<Percorso> percorso;
    std::string dispositivo = "mac";
    std::string modello;
    std::optional<std::string> codice;
    std::optional<std::pair<double, double>> pannello;
    std::optional<int> scelteGrandezza;
    bool riproduceAudio = false;

    // The fields a TXT record gives; the route is left to the caller. Every
    // text is the announcer's choice and is cleaned before it is kept, the
    // service name too where it stands for a missing `nome`.
    static DispositivoSchermo dalRecord(const BigliettoTXT::Mappa& record, std::string servizio, int porta,
                                        std::vector<Candidato> candidati);

    // The screen code, else "servizio-" and the service name; callers that
    // build a settings key from it encode it.
    std::string id() const;
    Candidato candidatoMigliore(const InterfaceInfo& info = InterfaceInfo::system()) const;
    // The route's peer address once one is known, else the best candidate's.
    std::string ip(const InterfaceInfo& info = InterfaceInfo::system()) const;
    TipoCollegamento tipoCollegamento(const InterfaceInfo& info = InterfaceInfo::system()) const;
    // `nome`, or the service name when more than one screen of `trovati`
    // (this one included when it is there) has that `nome`: cleaned as names
    // are, or with what cleaning takes out spelled out ("<U+200B>") when it
    // would then show as a namesake's.
    std::string nomeDistinto(const std::vector<DispositivoSchermo>& trovati) const;
    // "nome — ip:porta via link", for the log.
    std::string descrizione(const InterfaceInfo& info = InterfaceInfo::system()) const;
    DispositivoSchermo conPercorso(std::optional<Percorso> nuovo) const;
    // Same panel and same number of size choices: what decides whether a
    // changed record must be handed on again.
    bool stessaForma(const DispositivoSchermo& altro) const;
};

} // namespace orvanto

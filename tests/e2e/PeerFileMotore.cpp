#include "PeerFileMotore.hpp"

#include "platform/notifications/Notifier.hpp"
#include "transfer/MotoreTrasferimento.hpp"
#include "transfer/PortaFinestraFT.hpp"

#include <memory>
#include <sstream>

namespace orvanto::PeerFileMotore {

using PeerRighe::di;

namespace {

const char* nomeCaso(FTStatusRowView::State::Caso caso) {
    using C = FTStatusRowView::State::Caso;
    switch (caso) {
    case C::waiting:
        return "waiting";
    case C::connected:
        return "connected";
    case C::reconnecting:
        return "reconnecting";
    case C::refused:
        return "refused";
    case C::off:
        return "off";
    case C::noCable:
        return "noCable";
    case C::blocked:
        return "blocked";
    case C::sospeso:
        return "sospeso";
    }
    return "?";
}

struct SchermoStampato final : SchermoTrasferimento {
    void mostraStato(const FTStatusRowView::State& s) override {
        di(std::string("stato ") + nomeCaso(s.caso) + " " + s.trasporto + "\t" + s.soggetto + "\t" +
           (s.mbs ? std::to_string(*s.mbs) : "-"));
    }
    void mostraRegistro(const std::vector<FTReceivedLogView::Entry>& voci, int oggi) override {
        std::string riga = "registro " + std::to_string(voci.size()) + " " + std::to_string(oggi);
        if (!voci.empty()) {
            const auto& v = voci.front();
            const bool riuscita = v.kind == FTReceivedLogView::Entry::Kind::done;
            riga += " " + v.name + "\t" + (riuscita ? "done\t" + v.size : "failed\t" + v.reason);
        }
        di(riga);
    }
    void mostraAvanzamento(std::optional<double> f, const std::string&, const std::string&, int) override {
        di("avanzamento " + (f ? std::to_string(*f) : std::string("-")));
    }
    void mostraDispositivi(const std::vector<MacTrovato>& elenco, const std::optional<std::string>& scelto,
                           bool) override {
        std::string riga = "dispositivi " + scelto.value_or("-");
        for (const auto& mac : elenco)
            riga += " " + mac.servizio;
        di(riga);
    }
};

struct NotifierStampato final : Notifier {
    Esito avvisa(const std::string& titolo, const std::string& corpo) override {
        di("notifica " + titolo + "\t" + corpo);
        return Esito::desktop;
    }
};

std::vector<std::filesystem::path> percorsi(const std::string& resto) {
    std::vector<std::filesystem::path> v;
    std::istringstream righe(resto);
    for (std::string p; std::getline(righe, p, '\t');)
        if (!p.empty()) v.emplace_back(p);
    return v;
}

} // namespace

int motore(const PeerRighe::Opzioni&) {
    Notifier::impostaCondiviso(std::make_shared<NotifierStampato>());
    static ConsensiFile::Risposta aperta;
    PortaFinestraFT porta;
    porta.mostraInArrivo = [](const std::string& nome, const std::string& codice, int,
                              ConsensiFile::Risposta r) {
        aperta = std::move(r);
        di("domanda " + nome + " " + codice);
    };
    porta.chiudiInArrivo = [] {
        aperta = nullptr;
        di("chiusa domanda");
    };
    porta.mostraInUscita = [](const std::string& nome, const std::string& codice) {
        di("codice " + nome + " " + codice);
    };
    porta.chiudiInUscita = [] { di("chiuso codice"); };
    PortaFinestraFT::imposta(std::move(porta));

    auto& m = MotoreTrasferimento::condiviso();
    const auto schermo = std::make_shared<SchermoStampato>();
    m.impostaSchermo(schermo);
    const auto accendi = [&m] {
        m.accendi();
        if (const auto p = m.portaAscolto()) di("porta " + std::to_string(*p));
    };
    accendi();
    PeerRighe::eseguiComandi([&m, &accendi](const std::string& riga) {
        const auto spazio = riga.find(' ');
        const auto comando = riga.substr(0, spazio);
        const auto resto = spazio == std::string::npos ? std::string() : riga.substr(spazio + 1);
        const auto rispondi = [](DecisioneFile d) {
            if (auto r = std::exchange(aperta, nullptr)) r(d);
        };
        if (comando == "accoda") {
            std::vector<MotoreTrasferimento::Elemento> elementi;
            for (auto& p : percorsi(resto))
                elementi.push_back({std::move(p), false});
            m.accoda(elementi);
        }
        if (comando == "scegli") m.scegli(resto);
        if (comando == "annulla") m.annullaInvio();
        if (comando == "fermaTutto") m.fermaTutto();
        if (comando == "occupato") di(std::string("occupato ") + (m.occupato() ? "si" : "no"));
        if (comando == "spegni") m.spegni();
        if (comando == "accendi") accendi();
        if (comando == "vedetta") m.avviaVedetta();
        if (comando == "leggi") di(std::string("letto ") + nomeCaso(m.stato().caso));
        if (comando == "consenti") rispondi(DecisioneFile::consentiUnaVolta);
        if (comando == "sempre") rispondi(DecisioneFile::consentiSempre);
        if (comando == "rifiuta") rispondi(DecisioneFile::rifiuta);
    });
    m.ferma();
    return 0;
}

} // namespace orvanto::PeerFileMotore

#pragma once

// For tests only: the transfer engine with scripted answers, recording each
// call as "member" or "member argument". Link orvanto_transfer_testing.

#include "transfer/MotoreTrasferimento.hpp"
#include "transfer/PortaFinestraFT.hpp"

#include <memory>
#include <string>
#include <vector>

namespace orvanto {

class TestMotoreTrasferimento final : public MotoreTrasferimento {
  public:
    static std::shared_ptr<TestMotoreTrasferimento> crea(Ambiente ambiente) {
        return std::shared_ptr<TestMotoreTrasferimento>(new TestMotoreTrasferimento(std::move(ambiente)));
    }

    std::vector<std::string> chiamate;
    FTStatusRowView::State statoFinto;
    Dispositivi dispositiviFinti;
    std::optional<Clock::TimePoint> ricercaDaFinta;
    int riuscitiOggiFinti = 0;
    std::vector<VoceRegistro> registroFinto;
    std::filesystem::path cartellaArrivoFinta;
    std::optional<std::filesystem::path> cartellaPersonaleFinta;
    bool accesoFinto = false;
    bool intentoAccesoFinto = false;
    bool sospesoFinto = false;
    bool occupatoFinto = false;
    std::weak_ptr<SchermoTrasferimento> schermo;
    // A pairing code is on screen: a cancel closes it, as the engine's send does.
    bool inAbbinamento = false;

    bool accendi() override {
        chiamate.emplace_back("accendi");
        intentoAccesoFinto = true;
        return accesoFinto;
    }
    void spegni() override {
        chiamate.emplace_back("spegni");
        intentoAccesoFinto = false;
    }
    void ferma() override { chiamate.emplace_back("ferma"); }
    void sospendi() override { chiamate.emplace_back("sospendi"); }
    void riprendi() override { chiamate.emplace_back("riprendi"); }
    void avviaVedetta() override { chiamate.emplace_back("avviaVedetta"); }
    void scegli(const std::string& servizio) override { chiamate.push_back("scegli " + servizio); }
    void accoda(const std::vector<Elemento>& elementi) override {
        for (const auto& e : elementi)
            chiamate.push_back("accoda " + e.percorso.string() + (e.risolto ? " risolto" : ""));
    }
    void annullaInvio() override {
        chiamate.emplace_back("annullaInvio");
        if (inAbbinamento) {
            inAbbinamento = false;
            if (const auto& chiudi = PortaFinestraFT::attuale().chiudiInUscita) chiudi();
        }
    }
    void fermaTutto() override { chiamate.emplace_back("fermaTutto"); }
    // Pushes the scripted state, log and peers at once, as the engine does.
    void impostaSchermo(const std::shared_ptr<SchermoTrasferimento>& nuovo) override {
        chiamate.emplace_back(nuovo ? "impostaSchermo" : "impostaSchermo nessuno");
        schermo = nuovo;
        if (!nuovo) return;
        nuovo->mostraStato(statoFinto);
        std::vector<FTReceivedLogView::Entry> voci;
        for (const auto& v : registroFinto) voci.push_back(v.voce);
        nuovo->mostraRegistro(voci, riuscitiOggiFinti);
        nuovo->mostraDispositivi(dispositiviFinti.elenco, dispositiviFinti.scelto, dispositiviFinti.sceltaPossibile);
    }
    void impostaCartellaArrivo(const std::filesystem::path& cartella, bool personale) override {
        chiamate.push_back("impostaCartellaArrivo " + cartella.string() + (personale ? " personale" : ""));
        cartellaArrivoFinta = cartella;
        if (personale) cartellaPersonaleFinta = cartella;
    }
    void apriCartellaArrivo() override { chiamate.emplace_back("apriCartellaArrivo"); }
    bool migraCartellaRicevuti(const std::filesystem::path& casa) override {
        chiamate.push_back("migraCartellaRicevuti " + casa.string());
        return false;
    }
    void applicaRiquadro() override { chiamate.emplace_back("applicaRiquadro"); }

    FTStatusRowView::State stato() const override { return statoFinto; }
    Dispositivi dispositivi() const override { return dispositiviFinti; }
    std::optional<Clock::TimePoint> ricercaDa() const override { return ricercaDaFinta; }
    int riuscitiOggi() const override { return riuscitiOggiFinti; }
    std::vector<VoceRegistro> registro() const override { return registroFinto; }
    std::filesystem::path cartellaArrivo() const override { return cartellaArrivoFinta; }
    std::optional<std::filesystem::path> cartellaPersonale() const override { return cartellaPersonaleFinta; }
    bool acceso() const override { return accesoFinto; }
    bool intentoAcceso() const override { return intentoAccesoFinto; }
    bool sospeso() const override { return sospesoFinto; }
    bool occupato() const override { return occupatoFinto; }

  private:
    explicit TestMotoreTrasferimento(Ambiente ambiente) : MotoreTrasferimento(std::move(ambiente)) {}
};

} // namespace orvanto

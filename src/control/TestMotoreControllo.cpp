#include "control/TestMotoreControllo.hpp"

#include "platform/defaults/Defaults.hpp"

namespace orvanto {
namespace {
std::string testo(bool valore) {
    return valore ? "true" : "false";
}
} // namespace

std::shared_ptr<TestMotoreControllo> TestMotoreControllo::crea(WorkQueue& principale, Defaults& deposito,
                                                               std::function<bool()> lockdown) {
    Ambiente a;
    a.principale = &principale;
    a.deposito = &deposito;
    a.lockdown = std::move(lockdown);
    a.uptime = [] { return 0.0; };
    a.nomeDelMac = [] { return std::string("Mac di prova"); };
    std::shared_ptr<TestMotoreControllo> motore(new TestMotoreControllo(std::move(a)));
    // The engine's own field: it lives as long as the engine that calls it.
    motore->a_.console = [m = motore.get()](const std::string& riga) { m->console.push_back(riga); };
    return motore;
}

void TestMotoreControllo::impostaTrovati(std::vector<MacDaComandare> trovati) {
    assegnaTrovati(std::move(trovati));
    avvisaElenco(false);
}

void TestMotoreControllo::impostaContatori(int ricevuti, int eseguiti) {
    ricevuti_ = ricevuti;
    eseguiti_ = eseguiti;
}

void TestMotoreControllo::accendi() {
    azioni.push_back("accendi");
}
void TestMotoreControllo::spegni() {
    azioni.push_back("spegni");
}
void TestMotoreControllo::spegniDaUtente() {
    azioni.push_back("spegniDaUtente");
}
void TestMotoreControllo::sospendiPerSchermo() {
    azioni.push_back("sospendiPerSchermo");
}
void TestMotoreControllo::riprendiDopoSchermo() {
    azioni.push_back("riprendiDopoSchermo");
}
void TestMotoreControllo::avviaVedetta() {
    azioni.push_back("avviaVedetta");
}
void TestMotoreControllo::caricaBordo() {
    azioni.push_back("caricaBordo");
}
void TestMotoreControllo::riprendiCursore() {
    azioni.push_back("riprendiCursore");
}
void TestMotoreControllo::comanda(const MacDaComandare& mac) {
    azioni.push_back("comanda " + mac.nome);
}
void TestMotoreControllo::stacca(const std::string& motivo) {
    azioni.push_back("stacca " + motivo);
}

void TestMotoreControllo::impostaBordo(BordoDiUscita bordo) {
    bordo_ = bordo;
    azioni.push_back("impostaBordo " + std::string(bordo.rawValue()));
}

void TestMotoreControllo::impostaWiFi(bool valore) {
    a_.deposito->set("controllo.wifi", valore);
    azioni.push_back("impostaWiFi " + testo(valore));
}

void TestMotoreControllo::impostaAutomatico(bool valore) {
    a_.deposito->set("controllo.automatico", valore);
    azioni.push_back("impostaAutomatico " + testo(valore));
}

void TestMotoreControllo::impostaAppunti(bool valore) {
    a_.deposito->set("controllo.appunti", valore);
    azioni.push_back("impostaAppunti " + testo(valore));
}

} // namespace orvanto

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
    fatto("accendi");
}
void TestMotoreControllo::spegni() {
    fatto("spegni");
}
void TestMotoreControllo::spegniDaUtente() {
    fatto("spegniDaUtente");
}
void TestMotoreControllo::sospendiPerSchermo() {
    fatto("sospendiPerSchermo");
}
void TestMotoreControllo::riprendiDopoSchermo() {
    fatto("riprendiDopoSchermo");
}
void TestMotoreControllo::avviaVedetta() {
    fatto("avviaVedetta");
}
void TestMotoreControllo::caricaBordo() {
    fatto("caricaBordo");
}
void TestMotoreControllo::riprendiCursore() {
    fatto("riprendiCursore");
}
void TestMotoreControllo::comanda(const MacDaComandare& mac) {
    fatto("comanda " + mac.nome);
}
void TestMotoreControllo::stacca(const std::string& motivo) {
    fatto("stacca " + motivo);
}

void TestMotoreControllo::impostaBordo(BordoDiUscita bordo) {
    bordo_ = bordo;
    fatto("impostaBordo " + std::string(bordo.rawValue()));
}

void TestMotoreControllo::impostaWiFi(bool valore) {
    a_.deposito->set("controllo.wifi", valore);
    fatto("impostaWiFi " + testo(valore));
}

void TestMotoreControllo::impostaAutomatico(bool valore) {
    a_.deposito->set("controllo.automatico", valore);
    fatto("impostaAutomatico " + testo(valore));
}

void TestMotoreControllo::impostaAppunti(bool valore) {
    a_.deposito->set("controllo.appunti", valore);
    fatto("impostaAppunti " + testo(valore));
}

void TestMotoreControllo::fatto(std::string azione) {
    azioni.push_back(azione);
    if (dopoAzione) dopoAzione(azione);
}

} // namespace orvanto

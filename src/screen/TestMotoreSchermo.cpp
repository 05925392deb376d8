#include "screen/TestMotoreSchermo.hpp"

namespace orvanto {

TestMotoreSchermo::TestMotoreSchermo(WorkQueue& principale, Defaults& deposito)
    : MotoreSchermo([&] {
          Ambiente a;
          a.principale = &principale;
          a.deposito = &deposito;
          a.lockdown = [] { return false; };
          a.preferenzeRete = [] { return NetworkPreferences::allAllowed; };
          a.salvaPreferenzeRete = [](const NetworkPreferences&) {};
          return a;
      }()) {}

void TestMotoreSchermo::segna(std::string azione) {
    azioni.push_back(std::move(azione));
}

void TestMotoreSchermo::impostaStato(StatoSchermo stato) {
    MotoreSchermo::impostaStato(std::move(stato));
    inSessione_ = stato_.caso == StatoSchermo::Caso::inUso;
    notificaCambiamento();
}

void TestMotoreSchermo::impostaTrovati(std::vector<DispositivoSchermo> trovati) {
    trovati_ = std::move(trovati);
    notificaCambiamento();
}

void TestMotoreSchermo::impostaAvviso(std::optional<Avviso> avviso) {
    avviso_ = std::move(avviso);
    notificaCambiamento();
}

void TestMotoreSchermo::impostaSessione(const std::string& nome, bool estendo, std::optional<TipoCollegamento> strada) {
    stradaSessione_ = strada;
    impostaStato(StatoSchermo::inUso(nome, estendo));
}

void TestMotoreSchermo::impostaEsteso(std::optional<std::string> dispositivo, std::optional<std::string> nome,
                                      std::optional<std::string> chiave, std::optional<Percorso> percorso) {
    dispositivoEsteso_ = std::move(dispositivo);
    nomeEsteso_ = std::move(nome);
    chiaveEstesa_ = std::move(chiave);
    percorsoEsteso_ = std::move(percorso);
    notificaCambiamento();
}

void TestMotoreSchermo::impostaRitmo(bool affanno, std::optional<Ritmo> ritmo) {
    schermoInAffanno_ = affanno;
    ritmoSchermo_ = ritmo;
    notificaCambiamento();
}

void TestMotoreSchermo::impostaRichiesta(std::optional<std::string> servizio, std::optional<std::string> codice,
                                         bool cifre, int tentativi) {
    servizioInUso_ = std::move(servizio);
    codiceRichiesta_ = std::move(codice);
    cifreInVista_ = cifre;
    tentativi_ = tentativi;
    notificaCambiamento();
}

void TestMotoreSchermo::impostaReteLocaleNegata(bool valore) {
    reteLocaleNegata_ = valore;
    notificaCambiamento();
}

void TestMotoreSchermo::impostaUltimoMonitor(std::optional<std::string> id) {
    ultimoMonitor_ = std::move(id);
    notificaCambiamento();
}

void TestMotoreSchermo::impostaRitorno(std::optional<DispositivoSchermo> dispositivo) {
    ritorno_ = std::move(dispositivo);
    notificaCambiamento();
}

void TestMotoreSchermo::impostaPorta(std::uint16_t porta) {
    porta_ = porta;
    notificaCambiamento();
}

void TestMotoreSchermo::impostaAcceso(bool valore) {
    acceso_ = valore;
    notificaCambiamento();
}

void TestMotoreSchermo::impostaWiFi(bool valore) {
    wifi_ = valore;
    notificaCambiamento();
}

void TestMotoreSchermo::impostaPuoEstendere(bool valore) {
    puoEstendere_ = valore;
    notificaCambiamento();
}

void TestMotoreSchermo::avvia() { segna("avvia"); }
void TestMotoreSchermo::termina() { segna("termina"); }
void TestMotoreSchermo::accendi() { segna("accendi"); }
void TestMotoreSchermo::spegni() { segna("spegni"); }

void TestMotoreSchermo::automatico(bool valore) {
    automatico_ = valore;
    segna(std::string("automatico ") + (valore ? "true" : "false"));
}

void TestMotoreSchermo::wifiAmmesso(bool valore) {
    wifi_ = valore;
    segna(std::string("wifiAmmesso ") + (valore ? "true" : "false"));
}

void TestMotoreSchermo::estendi(const DispositivoSchermo& dispositivo, bool aMano) {
    segna("estendi " + dispositivo.servizio + (aMano ? " aMano" : ""));
}

void TestMotoreSchermo::annulla() { segna("annulla"); }
void TestMotoreSchermo::ferma() { segna("ferma"); }
void TestMotoreSchermo::annullaRitorno(const std::string& motivo) { segna("annullaRitorno " + motivo); }
void TestMotoreSchermo::cambiaStrada(TipoCollegamento tipo) { segna("cambiaStrada " + std::string(tipo.rawValue())); }

void TestMotoreSchermo::segnalaRitmo(bool affanno, int disegnati, int decodificati) {
    segna("segnalaRitmo " + std::string(affanno ? "true " : "false ") + std::to_string(disegnati) + " " +
          std::to_string(decodificati));
}

void TestMotoreSchermo::altroRuoloPartito() { segna("altroRuoloPartito"); }
void TestMotoreSchermo::ruoloFermato() { segna("ruoloFermato"); }

} // namespace orvanto

#include "audio/AudioDiSessione.hpp"

#include "audio/CatturaAudioTap.hpp"
#include "audio/CatturaDiSistema.hpp"
#include "foundation/stream/ErroreAudio.hpp"
#include "platform/audio/FakeSystemAudioTap.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ManualClock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

// A capture that answers as the test says. Its start and stop run on the
// policy's capture queue, the rest on the main thread.
class CatturaFinta final : public CatturaPerSessione {
public:
    void suUscita(SuUscita f) override { uscita = std::move(f); }
    void suNota(SuNota f) override { nota = std::move(f); }
    bool suonoVisto() const override { return suono; }
    bool zittito() const override { return muta; }
    void avvia(Consegna c, std::function<void(std::optional<std::string>)> e) override {
        std::lock_guard lock(mutex);
        consegna = std::move(c);
        esito = std::move(e);
        avviata = true;
        if (esitoSubito) esito(*esitoSubito);
    }
    void zittisci(bool muto, std::function<void(bool)> poi) override {
        richieste.push_back(muto);
        if (zittisciRiesce) muta = muto;
        poi(zittisciRiesce);
    }
    void ferma() override { fermata = true; }

    std::function<void(std::optional<std::string>)> esitoDato() {
        std::lock_guard lock(mutex);
        return esito;
    }

    SuUscita uscita;
    SuNota nota;
    std::atomic<bool> suono{false};
    bool muta = false;
    bool zittisciRiesce = true;
    std::vector<bool> richieste;
    std::atomic<bool> avviata{false};
    std::atomic<bool> fermata{false};
    // Answered at once when set (none inside: success).
    std::optional<std::optional<std::string>> esitoSubito;
    std::mutex mutex;
    Consegna consegna;
    std::function<void(std::optional<std::string>)> esito;
};

// A sender that records its openings; the other side plays for 3 s after
// `suonaDa` by the test's clock.
class InvioFinto final : public InvioPerSessione {
public:
    explicit InvioFinto(std::function<double()> adesso) : adesso_(std::move(adesso)) {}
    float volume() const override { return volume_; }
    void volume(float v) override { volume_ = v; }
    bool muto() const override { return muto_; }
    void muto(bool m) override { muto_ = m; }
    bool altroSuona() const override { return aperto && suonaDa && adesso_() - *suonaDa < 3.0; }
    ContiInvioAudio conti() const override { return conti_; }
    void apri(const std::string& verso, std::uint16_t porta, const std::optional<std::string>& da) override {
        if (errore) throw *errore;
        aperture.push_back(verso + ":" + std::to_string(porta) + (da ? " da " + *da : ""));
        aperto = true;
    }
    void chiudi() override { aperto = false; }
    void spingi(const float*, const float*, int quanti) override { spinti += quanti; }

    std::vector<std::string> aperture;
    bool aperto = false;
    std::optional<ErroreAudio> errore;
    std::optional<double> suonaDa;
    ContiInvioAudio conti_;
    std::atomic<int> spinti{0};

private:
    std::function<double()> adesso_;
    float volume_ = 1.0f;
    bool muto_ = false;
};

const std::string motivoPorta =
    "l'altro non dice la porta dell'audio (un Orvanto, o l'app per iPhone e iPad, di prima)";
const std::string motivoDuplicazione = "si sta duplicando un iPhone o un iPad su questo Mac: verso i telefoni l'audio "
                                       "resta qui finché la duplicazione non finisce";
const std::string fineDuplicazione = "🔊 Audio: la duplicazione è finita — l'audio torna come scelto nel riquadro";

class AudioDiSessioneTest : public testing::Test {
protected:
    AudioDiSessioneTest() {
        ambiente.macOSAdatto = [this] { return serverAudio; };
        ambiente.permesso = [this] { return permesso; };
        ambiente.ricordaSuonoVisto = [this] {
            ++suoniRicordati;
            permesso = PermessoAudio::dato;
        };
        ambiente.rigaPermesso = [] { return std::string("riga del permesso"); };
        ambiente.fineSessione = [this] { ++finiSessione; };
        ambiente.scelta = [this](const std::string& d) { return scelte.count(d) ? scelte.at(d) : SceltaAudio(SceltaAudio::questoMac); };
        ambiente.creaCattura = [this]() -> std::shared_ptr<CatturaPerSessione> {
            if (!catturaEsiste) return nullptr;
            catture.push_back(std::make_shared<CatturaFinta>());
            catture.back()->esitoSubito = esitoCatture;
            return catture.back();
        };
        ambiente.creaInvio = [this](const Crypto::SymmetricKey& k) -> std::shared_ptr<InvioPerSessione> {
            chiaviInvio.push_back(k);
            invii.push_back(std::make_shared<InvioFinto>([this] { return adesso(); }));
            invii.back()->errore = erroreInvio;
            return invii.back();
        };
        ambiente.orologio = [this] { return adesso(); };
        ambiente.duplicazioneInCorso = [this] { return duplicazione; };
        ambiente.principale = &principale;
        ambiente.catture = &codaCatture;
    }

    ~AudioDiSessioneTest() override {
        audio.reset();
        principale.drain();
    }

    double adesso() const { return std::chrono::duration<double>(orologio.now().time_since_epoch()).count(); }

    std::shared_ptr<AudioDiSessione> nuova(std::optional<std::uint16_t> porta = 50'000, bool telefono = false,
                                           std::optional<Crypto::SymmetricKey> k = std::nullopt) {
        return AudioDiSessione::perSessione(audio, k ? k : chiave, porta, dispositivo, telefono, ambiente,
                                            [this](const std::string& r) { righe.push_back(r); });
    }

    // Time goes on in steps of 10 ms, the main queue running what is due.
    // What a tick posts (a mute's completion) runs in the same step.
    void scorri(double secondi) {
        for (double t = 0; t < secondi - 1e-9; t += 0.01) {
            orologio.advance(10ms);
            principale.drain();
            principale.drain();
        }
    }
    // The capture queue's work, and what it posts back here, within a
    // deadline of real time.
    bool finche(const std::function<bool()>& condizione) {
        const auto fine = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            principale.drain();
            if (condizione()) return true;
            if (std::chrono::steady_clock::now() >= fine) return false;
            std::this_thread::sleep_for(1ms);
        }
    }
    bool detto(const std::string& riga) const { return std::count(righe.begin(), righe.end(), riga) > 0; }
    int quante(const std::string& riga) const {
        return static_cast<int>(std::count(righe.begin(), righe.end(), riga));
    }

    // A session that sends: the choice is the other machine, the video started.
    void manda(bool telefono = false) {
        scelte.insert_or_assign(dispositivo, SceltaAudio::altroMac);
        audio = nuova(50'000, telefono);
        audio->videoPartito("10.0.0.2", "10.0.0.1");
        ASSERT_EQ(catture.size(), 1u);
        ASSERT_TRUE(finche([&] { return catture.back()->avviata.load(); }));
    }

    ManualClock orologio{Clock::TimePoint{} + 1000s};
    MainQueue principale{orologio};
    // Ends before the main queue, which what it runs posts to.
    DispatchQueue codaCatture{"orvanto.audio.catture"};
    AmbienteAudioSessione ambiente;
    Crypto::SymmetricKey chiave = Crypto::randomKey();
    std::string dispositivo = "studio";
    std::map<std::string, SceltaAudio> scelte;
    PermessoAudio permesso = PermessoAudio::nonChiesto;
    bool duplicazione = false;
    bool serverAudio = true;
    bool catturaEsiste = true;
    std::optional<std::optional<std::string>> esitoCatture;
    std::optional<ErroreAudio> erroreInvio;
    int suoniRicordati = 0;
    int finiSessione = 0;
    std::vector<std::shared_ptr<CatturaFinta>> catture;
    std::vector<std::shared_ptr<InvioFinto>> invii;
    std::vector<Crypto::SymmetricKey> chiaviInvio;
    std::vector<std::string> righe;
    std::shared_ptr<AudioDiSessione> audio;
};

TEST_F(AudioDiSessioneTest, WithTheSoundChosenHereNothingIsToldOrOpened) {
    audio = nuova();
    audio->videoPartito("10.0.0.2", std::nullopt);
    audio->sceltaCambiata();
    scorri(3);
    audio->finisci("fine della sessione");
    EXPECT_EQ(righe, std::vector<std::string>{});
    EXPECT_TRUE(invii.empty());
    EXPECT_TRUE(catture.empty());
    EXPECT_EQ(finiSessione, 1);
}

TEST_F(AudioDiSessioneTest, AReasonIsToldOnceAndTheWaitingPolicyLooksAgainEverySecond) {
    scelte.insert_or_assign(dispositivo, SceltaAudio::altroMac);
    audio = nuova(std::nullopt, true);
    audio->videoPartito("10.0.0.2", std::nullopt);
    scorri(3);
    EXPECT_EQ(righe, std::vector<std::string>{"🔈 Audio: resta su questo Mac — " + motivoPorta});
    // A mirroring that starts is found within about a second.
    duplicazione = true;
    scorri(1.1);
    ASSERT_EQ(righe.size(), 2u);
    EXPECT_EQ(righe[1], "🔈 Audio: resta su questo Mac — " + motivoDuplicazione);
    duplicazione = false;
    scorri(1.1);
    EXPECT_EQ(righe, (std::vector<std::string>{"🔈 Audio: resta su questo Mac — " + motivoPorta,
                                               "🔈 Audio: resta su questo Mac — " + motivoDuplicazione,
                                               fineDuplicazione,
                                               "🔈 Audio: resta su questo Mac — " + motivoPorta}));
    EXPECT_TRUE(invii.empty());
}

// Availability is read at every look: a sound server that comes up during
// the session starts the sound within about a second.
TEST_F(AudioDiSessioneTest, ASoundServerThatComesUpLaterStartsTheSound) {
    serverAudio = false;
    scelte.insert_or_assign(dispositivo, SceltaAudio::altroMac);
    audio = nuova();
    audio->videoPartito("10.0.0.2", std::nullopt);
    scorri(3);
    EXPECT_EQ(righe, std::vector<std::string>{"🔈 Audio: resta su questo Mac — serve un server audio su questo Mac"});
    EXPECT_TRUE(catture.empty());
    serverAudio = true;
    scorri(1.1);
    ASSERT_EQ(catture.size(), 1u);
    EXPECT_TRUE(detto("🔊 Audio: parte verso 10.0.0.2:50000 — questo Mac tace solo quando l'altro lo suona"));
    ASSERT_TRUE(finche([&] { return catture[0]->avviata.load(); }));
}

TEST_F(AudioDiSessioneTest, SendingStartsTowardsTheVideosDestinationAndItsLinesSayWhere) {
    manda();
    EXPECT_EQ(righe, (std::vector<std::string>{
                         "🔊 Audio: parte verso 10.0.0.2:50000 da 10.0.0.1 — questo Mac tace solo quando l'altro lo suona",
                         "🔊 Audio: riga del permesso"}));
    ASSERT_EQ(invii.size(), 1u);
    EXPECT_EQ(invii[0]->aperture, std::vector<std::string>{"10.0.0.2:50000 da 10.0.0.1"});
    EXPECT_EQ(chiaviInvio, std::vector<Crypto::SymmetricKey>{chiave});
    // The capture's blocks go to the sender, its output to every packet.
    const float s[3] = {0.1f, 0.2f, 0.3f};
    catture[0]->consegna(s, s, 3);
    EXPECT_EQ(invii[0]->spinti, 3);
    catture[0]->uscita(0.25f, true);
    EXPECT_EQ(invii[0]->volume(), 0.25f);
    EXPECT_TRUE(invii[0]->muto());
    catture[0]->uscita(std::nullopt, false);
    EXPECT_EQ(invii[0]->volume(), 1.0f);
    catture[0]->nota("audio: una nota");
    ASSERT_TRUE(finche([&] { return detto("🔊 audio: una nota"); }));
}

TEST_F(AudioDiSessioneTest, AMirroringStopsTheSoundToAPhoneAndItsEndSendsAgain) {
    manda(true);
    duplicazione = true;
    scorri(0.2);
    EXPECT_TRUE(detto("🔈 Audio: si ferma — " + motivoDuplicazione + "; l'audio resta su questo Mac"));
    EXPECT_FALSE(invii[0]->aperto);
    ASSERT_TRUE(finche([&] { return catture[0]->fermata.load(); }));
    duplicazione = false;
    scorri(1.1);
    EXPECT_TRUE(detto(fineDuplicazione));
    ASSERT_EQ(catture.size(), 2u);
    ASSERT_TRUE(finche([&] { return catture[1]->avviata.load(); }));
    EXPECT_TRUE(invii[0]->aperto);
    EXPECT_EQ(invii.size(), 1u);
}

TEST_F(AudioDiSessioneTest, TheSameSessionIsKeptAndFollowsANewPortWithoutTouchingTheCapture) {
    manda();
    const auto prima = audio;
    const auto tenuta = nuova(50'002);
    EXPECT_EQ(tenuta, prima);
    tenuta->videoPartito("10.0.0.2", "10.0.0.1");
    EXPECT_EQ(catture.size(), 1u);
    EXPECT_FALSE(catture[0]->fermata);
    ASSERT_EQ(invii.size(), 1u);
    EXPECT_EQ(invii[0]->aperture, (std::vector<std::string>{"10.0.0.2:50000 da 10.0.0.1", "10.0.0.2:50002 da 10.0.0.1"}));
    EXPECT_TRUE(invii[0]->aperto);

    // A reopening that fails drops the capture, as a failed start does.
    invii[0]->errore = ErroreAudio::socket(EADDRNOTAVAIL);
    EXPECT_EQ(nuova(50'004), prima);
    EXPECT_TRUE(detto("🔈 Audio: resta su questo Mac — l'invio non si apre (socket(99))"));
    EXPECT_FALSE(invii[0]->aperto);
    ASSERT_TRUE(finche([&] { return catture[0]->fermata.load(); }));
}

TEST_F(AudioDiSessioneTest, AKeptSessionWhosePortIsGoneStops) {
    manda();
    EXPECT_EQ(nuova(std::nullopt), audio);
    EXPECT_TRUE(detto("🔈 Audio: si ferma — " + motivoPorta + "; l'audio resta su questo Mac"));
    ASSERT_TRUE(finche([&] { return catture[0]->fermata.load(); }));
}

TEST_F(AudioDiSessioneTest, AnotherKeyEndsThePreviousSession) {
    manda();
    const auto prima = audio;
    audio = nuova(50'000, false, Crypto::randomKey());
    EXPECT_NE(audio, prima);
    EXPECT_TRUE(detto("🔈 Audio: si ferma — comincia un'altra sessione; l'audio resta su questo Mac"));
    EXPECT_EQ(finiSessione, 1);
    EXPECT_FALSE(invii[0]->aperto);
    // Ended: what it is told does nothing.
    const auto quanteRighe = righe.size();
    prima->videoPartito("10.0.0.3", std::nullopt);
    prima->finisci("fine della sessione");
    EXPECT_EQ(righe.size(), quanteRighe);
    EXPECT_EQ(finiSessione, 1);
}

TEST_F(AudioDiSessioneTest, APermissionWithdrawnStopsTheSoundWithinTwoSeconds) {
    manda();
    permesso = PermessoAudio::negato;
    scorri(2.0);
    EXPECT_TRUE(detto("🔈 Audio: si ferma — il permesso dell'audio di sistema è stato tolto; l'audio resta su questo Mac"));
}

TEST_F(AudioDiSessioneTest, ThisMachineIsMutedOnlyWhileTheOtherPlaysRealSound) {
    manda();
    // The other side plays, but no real sound was captured yet: nothing is muted.
    invii[0]->suonaDa = adesso();
    scorri(1);
    EXPECT_TRUE(catture[0]->richieste.empty());
    // Real sound, but the other side has stopped playing it: nothing either.
    scorri(3);
    catture[0]->suono = true;
    scorri(1);
    EXPECT_TRUE(catture[0]->richieste.empty());
    EXPECT_FALSE(detto("🔇 Audio: l'altro Mac lo suona, questo Mac tace"));
    // Both: muted within a tick.
    invii[0]->suonaDa = adesso();
    scorri(0.2);
    EXPECT_EQ(catture[0]->richieste, std::vector<bool>{true});
    EXPECT_TRUE(detto("🔇 Audio: l'altro Mac lo suona, questo Mac tace"));
    EXPECT_EQ(suoniRicordati, 1);
    // Its reports stop: the voice is back within 3.2 s of the last.
    const double ultimo = adesso();
    invii[0]->suonaDa = ultimo;
    while (catture[0]->richieste.size() < 2 && adesso() - ultimo < 5) scorri(0.01);
    EXPECT_EQ(catture[0]->richieste, (std::vector<bool>{true, false}));
    EXPECT_LE(adesso() - ultimo, 3.2 + 1e-6);
    EXPECT_TRUE(detto("🔊 Audio: l'altro Mac non lo suona più, la voce torna su questo Mac"));
}

TEST_F(AudioDiSessioneTest, AFailedMuteIsTriedAgainFiveSecondsLater) {
    manda();
    catture[0]->suono = true;
    catture[0]->zittisciRiesce = false;
    invii[0]->suonaDa = adesso() + 100;
    scorri(0.2);
    ASSERT_EQ(catture[0]->richieste.size(), 1u);
    const double primo = adesso();
    EXPECT_TRUE(detto("⚠️ Audio: zittire questo Mac non riesce, riprovo fra 5 s"));
    while (catture[0]->richieste.size() < 2 && adesso() - primo < 10) scorri(0.01);
    EXPECT_GE(adesso() - primo, 5.0 - 1e-6);
    EXPECT_LE(adesso() - primo, 5.2 + 1e-6);
}

TEST_F(AudioDiSessioneTest, TheStatusLineEveryThirtySeconds) {
    manda();
    scorri(30);
    EXPECT_TRUE(detto("🔊 Audio: 0 pacchetti mandati, 0 non partiti; dall'altro Mac nessun resoconto; questo Mac ha la voce"));
    ResocontoAudio r;
    r.bersaglioMs = 60;
    r.riempimentoMs = 55;
    r.vuoti = 2;
    r.persi = 3;
    r.suona = true;
    invii[0]->conti_.inviati = 6'000;
    invii[0]->conti_.scartatiRete = 1;
    invii[0]->conti_.ultimoResoconto = r;
    scorri(30);
    EXPECT_TRUE(detto("🔊 Audio: 6000 pacchetti mandati, 1 non partiti; dall'altro Mac: bersaglio 60 ms, riempimento 55 "
                      "ms, vuoti 2, persi 3, suona; questo Mac ha la voce"));
    EXPECT_EQ(quante("🔊 Audio: 0 pacchetti mandati, 0 non partiti; dall'altro Mac nessun resoconto; questo Mac ha la voce"), 1);
}

struct RigaAvvio {
    const char* caso;
    bool catturaEsiste;
    std::optional<ErroreAudio> erroreInvio;
    std::optional<std::string> esitoCattura;
    std::string riga;
};

TEST_F(AudioDiSessioneTest, AFailedStartIsToldAndNotRetriedUntilTheChoiceOrDestinationChanges) {
    const RigaAvvio righeAvvio[] = {
        {"no capture here", false, std::nullopt, std::nullopt,
         "🔈 Audio: resta su questo Mac — la cattura dell'audio non c'è su questo sistema"},
        {"the sender does not open", true, ErroreAudio::socket(EADDRNOTAVAIL), std::nullopt,
         "🔈 Audio: resta su questo Mac — l'invio non si apre (socket(99))"},
        {"the capture does not start", true, std::nullopt, std::string("aggregato, codice 5"),
         "🔈 Audio: si ferma — la cattura dell'audio non parte (aggregato, codice 5); l'audio resta su questo Mac"},
    };
    for (const auto& r : righeAvvio) {
        SCOPED_TRACE(r.caso);
        righe.clear();
        catture.clear();
        invii.clear();
        catturaEsiste = r.catturaEsiste;
        erroreInvio = r.erroreInvio;
        esitoCatture = r.esitoCattura ? std::optional<std::optional<std::string>>(r.esitoCattura) : std::nullopt;
        scelte.insert_or_assign(dispositivo, SceltaAudio::altroMac);
        audio = nuova(50'000, false, Crypto::randomKey());
        audio->videoPartito("10.0.0.2", std::nullopt);
        ASSERT_TRUE(finche([&] { return detto(r.riga); }));
        const auto tentativi = catture.size() + invii.size();
        scorri(3);
        EXPECT_EQ(catture.size() + invii.size(), tentativi) << "retried by itself";
        // The user's next choice tries again.
        audio->sceltaCambiata();
        ASSERT_TRUE(finche([&] { return quante(r.riga) == 2; }));
        audio->finisci("fine della sessione");
    }
}

TEST_F(AudioDiSessioneTest, ATrialWithoutRealSoundEndsAfterTenSeconds) {
    permesso = PermessoAudio::negato;
    scelte.insert_or_assign(dispositivo, SceltaAudio::altroMac);
    audio = nuova();
    audio->videoPartito("10.0.0.2", std::nullopt);
    EXPECT_TRUE(detto("🔈 Audio: resta su questo Mac — il permesso dell'audio di sistema è negato"));
    audio->sceltaCambiata();
    ASSERT_EQ(catture.size(), 1u);
    EXPECT_TRUE(detto("🔊 Audio: tentativo chiesto dall'utente col permesso negato dal sistema — una cattura di prova "
                      "guarda se arriva un suono vero (al più 10 s; non manda niente, e questo Mac non tace)"));
    ASSERT_TRUE(finche([&] { return catture[0]->avviata.load(); }));
    const std::string fine = "🔈 Audio: il tentativo si ferma — in 10 s nessun suono vero: il permesso resta negato e "
                             "l'audio resta su questo Mac";
    scorri(9.9);
    EXPECT_FALSE(detto(fine));
    scorri(0.3);
    EXPECT_TRUE(detto(fine));
    ASSERT_TRUE(finche([&] { return catture[0]->fermata.load(); }));
    EXPECT_TRUE(invii.empty());
    EXPECT_TRUE(catture[0]->richieste.empty());
}

TEST_F(AudioDiSessioneTest, ATrialThatSeesRealSoundSendsAtOnce) {
    permesso = PermessoAudio::negato;
    scelte.insert_or_assign(dispositivo, SceltaAudio::altroMac);
    audio = nuova();
    audio->videoPartito("10.0.0.2", std::nullopt);
    audio->sceltaCambiata();
    ASSERT_TRUE(finche([&] { return !catture.empty() && catture[0]->avviata.load(); }));
    catture[0]->suono = true;
    scorri(0.2);
    EXPECT_TRUE(detto("🔊 Audio: il tentativo è riuscito — la cattura ha visto un suono vero: il permesso c'è, vale "
                      "«dato» per questa sessione"));
    EXPECT_EQ(suoniRicordati, 1);
    ASSERT_EQ(catture.size(), 2u);
    ASSERT_EQ(invii.size(), 1u);
    EXPECT_TRUE(invii[0]->aperto);
    ASSERT_TRUE(finche([&] { return catture[0]->fermata.load() && catture[1]->avviata.load(); }));
}

TEST_F(AudioDiSessioneTest, ALateCompletionOfAStoppedCaptureIsIgnored) {
    manda();
    const auto esito = catture[0]->esitoDato();
    audio->interrompi("l'altro Mac non risponde");
    EXPECT_TRUE(detto("🔈 Audio: si ferma — l'altro Mac non risponde; l'audio resta su questo Mac"));
    audio->videoPartito("10.0.0.2", "10.0.0.1");
    ASSERT_EQ(catture.size(), 2u);
    // The first start's failure arrives after its capture was replaced; a
    // marker posted after it tells when it has been handled.
    esito(std::string("tap, codice 3"));
    bool fatto = false;
    principale.async([&] { fatto = true; });
    ASSERT_TRUE(finche([&] { return fatto; }));
    for (const auto& r : righe) EXPECT_EQ(r.find("non parte"), std::string::npos) << r;
    EXPECT_FALSE(catture[1]->fermata);
}

TEST_F(AudioDiSessioneTest, EndingTwiceTellsOnce) {
    manda();
    audio->finisci("fine della sessione");
    audio->finisci("fine della sessione");
    audio->interrompi("l'altro Mac non risponde");
    EXPECT_EQ(quante("🔈 Audio: si ferma — fine della sessione; l'audio resta su questo Mac"), 1);
    EXPECT_EQ(righe.back(), "🔈 Audio: si ferma — fine della sessione; l'audio resta su questo Mac");
    EXPECT_EQ(finiSessione, 1);
    EXPECT_FALSE(invii[0]->aperto);
}

// The session's capture over the capture manager: its failure reads as the
// step and the server's code.
TEST_F(AudioDiSessioneTest, TheSystemCapturesFailureNamesItsStepAndCode) {
    auto server = std::make_shared<FakeSystemAudioTap>();
    server->fallisci(FakeSystemAudioTap::Chiamata::caricaModulo, 25);
    ambiente.creaCattura = [&]() -> std::shared_ptr<CatturaPerSessione> {
        return std::make_shared<CatturaDiSistema>(CatturaAudioTap::crea(server, orologio));
    };
    scelte.insert_or_assign(dispositivo, SceltaAudio::altroMac);
    audio = nuova();
    audio->videoPartito("10.0.0.2", std::nullopt);
    ASSERT_TRUE(finche([&] {
        return detto("🔈 Audio: si ferma — la cattura dell'audio non parte (tap, codice 25); l'audio resta su questo Mac");
    }));
}

} // namespace
} // namespace orvanto

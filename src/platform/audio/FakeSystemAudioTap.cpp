#include "platform/audio/FakeSystemAudioTap.hpp"

#include "platform/audio/BufferSink.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace orvanto {

namespace {

constexpr int erroreEsiste = 4;    // the server's "entity exists"

// key=value pairs, values optionally in single or double quotes.
std::map<std::string, std::string> leggiArgomenti(const std::string& testo) {
    std::map<std::string, std::string> argomenti;
    std::size_t i = 0;
    while (i < testo.size()) {
        while (i < testo.size() && testo[i] == ' ') {
            ++i;
        }
        const auto uguale = testo.find('=', i);
        if (uguale == std::string::npos) {
            break;
        }
        const std::string chiave = testo.substr(i, uguale - i);
        i = uguale + 1;
        std::string valore;
        if (i < testo.size() && (testo[i] == '\'' || testo[i] == '"')) {
            const char virgoletta = testo[i++];
            const auto fine = testo.find(virgoletta, i);
            valore = testo.substr(i, fine - i);
            i = fine == std::string::npos ? testo.size() : fine + 1;
        } else {
            const auto fine = testo.find(' ', i);
            valore = testo.substr(i, fine - i);
            i = fine == std::string::npos ? testo.size() : fine;
        }
        argomenti[chiave] = valore;
    }
    return argomenti;
}

} // namespace

struct FakeSystemAudioTap::Registrazione final : FlussoRegistrazione {
    Registrazione(FakeSystemAudioTap& server, std::string sorgente, int frequenza, Blocco blocco)
        : server(server), sorgente(std::move(sorgente)), frequenza(frequenza), blocco(std::move(blocco)) {}

    ~Registrazione() override {
        std::lock_guard io(server.io_);
        std::lock_guard lock(server.mutex_);
        std::erase(server.aperte_, this);
    }

    int accendi() override { return imposta(true); }
    int spegni() override { return imposta(false); }

    int imposta(bool acceso) {
        std::lock_guard lock(server.mutex_);
        if (acceso) {
            if (const int e = server.errore(Chiamata::accendi)) {
                return e;
            }
        }
        if (!vivo || !server.connesso_) {
            return connessioneChiusa;
        }
        registra = acceso;
        return 0;
    }

    FakeSystemAudioTap& server;
    std::string sorgente;
    int frequenza;
    Blocco blocco;
    bool registra = false; // under the server's mutex_
    bool vivo = true;      // under the server's mutex_
};

FakeSystemAudioTap::FakeSystemAudioTap() {
    aggiungiSink("casse", 44'100, 2);
    predefinita_ = "casse";
}

std::uint32_t FakeSystemAudioTap::aggiungiSink(const std::string& nome, int frequenza, int canali) {
    std::lock_guard lock(mutex_);
    Sink s;
    s.info.indice = prossimo_++;
    s.info.nome = nome;
    s.info.monitor = nome + ".monitor";
    s.info.frequenza = frequenza;
    s.info.canali = canali;
    sinks_[s.info.indice] = s;
    return s.info.indice;
}

void FakeSystemAudioTap::togliSink(const std::string& nome) {
    std::uint32_t indice = 0;
    {
        std::lock_guard lock(mutex_);
        const auto trovato = sinkPerNome(nome);
        if (!trovato) {
            return;
        }
        indice = *trovato;
        togliSinkBloccato(indice);
    }
    suona(EventoAudio::sinkTolto, indice);
}

void FakeSystemAudioTap::togliSinkBloccato(std::uint32_t indice) {
    const std::string nome = sinks_[indice].info.nome;
    const std::string monitor = sinks_[indice].info.monitor;
    sinks_.erase(indice);
    if (predefinita_ == nome && !sinks_.empty()) {
        predefinita_ = sinks_.begin()->second.info.nome;
    }
    // Streams are rescued to the default; loopbacks from the monitor go with
    // it, and a record stream that may not move dies.
    const auto predefinita = sinkPerNome(predefinita_);
    for (auto it = moduli_.begin(); it != moduli_.end();) {
        if (it->second.nome == "module-loopback" && it->second.argomenti["source"] == monitor) {
            std::erase_if(flussi_, [&](const auto& f) { return f.second.modulo == it->first; });
            it = moduli_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [i, f] : flussi_) {
        if (f.sink == indice && predefinita) {
            f.sink = *predefinita;
        }
    }
    for (auto* r : aperte_) {
        if (r->sorgente == monitor) {
            r->vivo = false;
            r->registra = false;
        }
    }
}

void FakeSystemAudioTap::impostaPredefinita(const std::string& nome) {
    {
        std::lock_guard lock(mutex_);
        predefinita_ = nome;
    }
    // Playback streams follow the default: the server moves them.
    cambiaRiproduzioni();
    suona(EventoAudio::uscitaPredefinita, 0);
}

void FakeSystemAudioTap::modificaUscita(const std::string& nome, const std::function<void(Sink&)>& cambia) {
    std::uint32_t indice = 0;
    {
        std::lock_guard lock(mutex_);
        const auto trovato = sinkPerNome(nome);
        if (!trovato) {
            return;
        }
        indice = *trovato;
        cambia(sinks_[indice]);
    }
    suona(EventoAudio::uscitaModificata, indice);
}

void FakeSystemAudioTap::impostaUscita(const std::string& nome, std::optional<float> volume, bool muto) {
    modificaUscita(nome, [&](Sink& s) {
        s.volume = volume;
        s.muto = muto;
    });
}

void FakeSystemAudioTap::impostaFrequenza(const std::string& nome, int frequenza) {
    modificaUscita(nome, [&](Sink& s) { s.info.frequenza = frequenza; });
}

std::uint32_t FakeSystemAudioTap::aggiungiFlusso(const std::string& sink, std::uint32_t client) {
    std::uint32_t indice = 0;
    {
        std::lock_guard lock(mutex_);
        FlussoAudio f;
        f.indice = indice = prossimo_++;
        f.sink = sinkPerNome(sink).value_or(0);
        f.client = client;
        // Stored by client, as the server stores by application.
        f.ricordo = "sink-input-by-client:" + std::to_string(client);
        ricordi_[f.ricordo].nome = f.ricordo;
        flussi_[f.indice] = f;
    }
    suona(EventoAudio::flussoNuovo, indice);
    return indice;
}

void FakeSystemAudioTap::perdiConnessione(bool serverRiavviato) {
    {
        std::lock_guard lock(mutex_);
        connesso_ = false;
        if (serverRiavviato) {
            // The server went away with everything its modules made.
            for (const auto& voce : moduli_) {
                const auto indice = voce.first;
                std::erase_if(flussi_, [&](const auto& f) { return f.second.modulo == indice; });
                std::erase_if(sinks_, [&](const auto& s) { return s.second.info.modulo == indice; });
            }
            moduli_.clear();
        } else {
            std::erase_if(flussi_, [&](const auto& f) { return f.second.client == mioClient_; });
            mioClient_ = prossimo_++;
        }
        for (auto* r : aperte_) {
            r->vivo = false;
            r->registra = false;
        }
        const auto predefinita = sinkPerNome(predefinita_);
        for (auto& [i, f] : flussi_) {
            if (!sinks_.contains(f.sink) && predefinita) {
                f.sink = *predefinita;
            }
        }
    }
    // Playback streams fail with the connection.
    cambiaRiproduzioni();
    suona(EventoAudio::perso, 0);
}

void FakeSystemAudioTap::ritrovaConnessione() {
    {
        std::lock_guard lock(mutex_);
        connesso_ = true;
    }
    suona(EventoAudio::pronto, 0);
}

void FakeSystemAudioTap::fallisci(Chiamata chiamata, int codice, int volte) {
    std::lock_guard lock(mutex_);
    guasti_[chiamata] = {codice, volte};
}

int FakeSystemAudioTap::errore(Chiamata chiamata) {
    const auto trovato = guasti_.find(chiamata);
    if (trovato == guasti_.end() || trovato->second.second <= 0) {
        return 0;
    }
    --trovato->second.second;
    return trovato->second.first;
}

std::optional<std::uint32_t> FakeSystemAudioTap::sinkPerNome(const std::string& nome) const {
    for (const auto& [indice, s] : sinks_) {
        if (s.info.nome == nome) {
            return indice;
        }
    }
    return std::nullopt;
}

bool FakeSystemAudioTap::suonaTono(std::size_t frames, double hz, float ampiezza, int canali, std::size_t perBlocco) {
    std::vector<float> campioni(perBlocco * static_cast<std::size_t>(canali));
    double frequenza = 48'000;
    {
        std::lock_guard lock(mutex_);
        if (!aperte_.empty()) {
            frequenza = aperte_.back()->frequenza;
        }
    }
    for (std::size_t fatto = 0; fatto < frames;) {
        const std::size_t n = std::min(perBlocco, frames - fatto);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = (tempo_ + static_cast<double>(i)) / frequenza;
            const auto v = static_cast<float>(ampiezza * std::sin(2 * std::numbers::pi * hz * t));
            for (int c = 0; c < canali; ++c) {
                campioni[i * static_cast<std::size_t>(canali) + static_cast<std::size_t>(c)] = v;
            }
        }
        BloccoIO blocco;
        blocco.buffer = 1;
        blocco.buffers[0] = {campioni.data(), canali, n * static_cast<std::size_t>(canali) * sizeof(float)};
        blocco.tempo = tempo_;
        if (!consegna(blocco)) {
            return false;
        }
        tempo_ += static_cast<double>(n);
        fatto += n;
    }
    return true;
}

bool FakeSystemAudioTap::consegna(const BloccoIO& blocco) {
    std::lock_guard io(io_);
    Registrazione* r = nullptr;
    {
        std::lock_guard lock(mutex_);
        for (auto* aperta : aperte_) {
            if (aperta->registra) {
                r = aperta;
            }
        }
    }
    if (!r) {
        return false;
    }
    r->blocco(blocco);
    return true;
}

void FakeSystemAudioTap::buco(std::size_t frames) {
    std::lock_guard io(io_);
    tempo_ += static_cast<double>(frames);
}

std::map<std::uint32_t, FakeSystemAudioTap::Modulo> FakeSystemAudioTap::moduli() const {
    std::lock_guard lock(mutex_);
    return moduli_;
}

std::optional<std::uint32_t> FakeSystemAudioTap::sinkDelFlusso(std::uint32_t flusso) const {
    std::lock_guard lock(mutex_);
    const auto trovato = flussi_.find(flusso);
    if (trovato == flussi_.end()) {
        return std::nullopt;
    }
    return trovato->second.sink;
}

std::string FakeSystemAudioTap::nomeSink(std::uint32_t indice) const {
    std::lock_guard lock(mutex_);
    const auto trovato = sinks_.find(indice);
    return trovato == sinks_.end() ? std::string() : trovato->second.info.nome;
}

std::optional<std::pair<std::string, bool>> FakeSystemAudioTap::registrazione() const {
    std::lock_guard lock(mutex_);
    if (aperte_.empty()) {
        return std::nullopt;
    }
    return std::pair{aperte_.back()->sorgente, aperte_.back()->registra};
}

int FakeSystemAudioTap::registrazioniAperte() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(aperte_.size());
}

bool FakeSystemAudioTap::pronto() const {
    std::lock_guard lock(mutex_);
    return connesso_ && sinkPerNome(predefinita_).has_value();
}

std::optional<std::uint32_t> FakeSystemAudioTap::mioClient() {
    std::lock_guard lock(mutex_);
    return connesso_ ? std::optional<std::uint32_t>(mioClient_) : std::nullopt;
}

std::optional<UscitaAudio> FakeSystemAudioTap::uscitaPredefinita() {
    std::lock_guard lock(mutex_);
    const auto indice = sinkPerNome(predefinita_);
    if (!connesso_ || !indice) {
        return std::nullopt;
    }
    const Sink& s = sinks_.at(*indice);
    UscitaAudio u;
    u.indice = s.info.indice;
    u.nome = s.info.nome;
    u.frequenza = s.info.frequenza;
    u.canali = s.info.canali;
    u.volume = s.volume;
    u.muto = s.muto;
    return u;
}

std::vector<SinkAudio> FakeSystemAudioTap::sinks() {
    std::lock_guard lock(mutex_);
    std::vector<SinkAudio> lista;
    if (connesso_) {
        for (const auto& [i, s] : sinks_) {
            lista.push_back(s.info);
        }
    }
    return lista;
}

std::optional<std::vector<SorgenteAudio>> FakeSystemAudioTap::sorgenti() {
    std::lock_guard lock(mutex_);
    if (!connesso_) {
        return std::nullopt;
    }
    std::vector<SorgenteAudio> lista;
    for (const auto& [i, s] : sinks_) {
        lista.push_back({s.info.monitor, true, {}});
    }
    return lista;
}

std::vector<FlussoAudio> FakeSystemAudioTap::flussi() {
    std::lock_guard lock(mutex_);
    std::vector<FlussoAudio> lista;
    if (connesso_) {
        for (const auto& [i, f] : flussi_) {
            lista.push_back(f);
        }
    }
    return lista;
}

std::optional<std::vector<std::uint32_t>> FakeSystemAudioTap::clienti() {
    std::lock_guard lock(mutex_);
    if (!connesso_) {
        return std::nullopt;
    }
    std::vector<std::uint32_t> lista{mioClient_};
    for (const auto& [i, f] : flussi_) {
        if (f.client) {
            lista.push_back(*f.client);
        }
    }
    return lista;
}

int FakeSystemAudioTap::caricaModulo(const std::string& nome, const std::string& argomenti, std::uint32_t& indice) {
    std::lock_guard lock(mutex_);
    if (!connesso_) {
        return connessioneChiusa;
    }
    if (const int e = errore(Chiamata::caricaModulo)) {
        return e;
    }
    Modulo m{nome, leggiArgomenti(argomenti)};
    indice = prossimo_++;
    if (nome == "module-null-sink") {
        if (sinkPerNome(m.argomenti["sink_name"])) {
            return erroreEsiste;
        }
        Sink s;
        s.info.indice = prossimo_++;
        s.info.nome = m.argomenti["sink_name"];
        s.info.monitor = s.info.nome + ".monitor";
        s.info.modulo = indice;
        s.info.frequenza = std::stoi(m.argomenti["rate"]);
        s.info.canali = std::stoi(m.argomenti["channels"]);
        const auto proprieta = leggiArgomenti(m.argomenti["sink_properties"]);
        s.info.proprieta.insert(proprieta.begin(), proprieta.end());
        sinks_[s.info.indice] = s;
    } else if (nome == "module-loopback") {
        const auto sink = sinkPerNome(m.argomenti["sink"]);
        if (!sink) {
            return nonEsiste;
        }
        FlussoAudio f;
        f.indice = prossimo_++;
        f.sink = *sink;
        f.modulo = indice;
        flussi_[f.indice] = f;
    }
    moduli_[indice] = std::move(m);
    return 0;
}

int FakeSystemAudioTap::scaricaModulo(std::uint32_t indice) {
    std::vector<std::uint32_t> suoi;
    {
        std::lock_guard lock(mutex_);
        if (!connesso_) {
            return connessioneChiusa;
        }
        if (const int e = errore(Chiamata::scaricaModulo)) {
            return e;
        }
        if (!moduli_.contains(indice)) {
            return nonEsiste;
        }
        std::erase_if(flussi_, [&](const auto& f) { return f.second.modulo == indice; });
        for (const auto& [i, s] : sinks_) {
            if (s.info.modulo == indice) {
                suoi.push_back(i);
            }
        }
        for (auto i : suoi) {
            togliSinkBloccato(i);
        }
        moduli_.erase(indice);
    }
    for (auto i : suoi) {
        suona(EventoAudio::sinkTolto, i);
    }
    suona(EventoAudio::moduloTolto, indice);
    return 0;
}

int FakeSystemAudioTap::spostaFlusso(std::uint32_t flusso, std::uint32_t sink) {
    std::lock_guard lock(mutex_);
    if (!connesso_) {
        return connessioneChiusa;
    }
    if (const int e = errore(Chiamata::spostaFlusso)) {
        return e;
    }
    if (!flussi_.contains(flusso) || !sinks_.contains(sink)) {
        return nonEsiste;
    }
    flussi_[flusso].sink = sink;
    // The server's rule: a move is the stream's choice, the default no choice at all.
    if (const auto& ricordo = flussi_[flusso].ricordo; !ricordo.empty()) {
        const auto& nome = sinks_[sink].info.nome;
        ricordi_[ricordo].nome = ricordo;
        ricordi_[ricordo].dispositivo = nome == predefinita_ ? "" : nome;
    }
    return 0;
}

std::optional<std::vector<RicordoFlusso>> FakeSystemAudioTap::ricordi() {
    std::lock_guard lock(mutex_);
    if (!connesso_) {
        return std::nullopt;
    }
    std::vector<RicordoFlusso> tutti;
    for (const auto& [nome, ricordo] : ricordi_) {
        tutti.push_back(ricordo);
    }
    return tutti;
}

int FakeSystemAudioTap::scriviRicordo(const RicordoFlusso& ricordo) {
    std::lock_guard lock(mutex_);
    if (!connesso_) {
        return connessioneChiusa;
    }
    ricordi_[ricordo.nome] = ricordo;
    return 0;
}

int FakeSystemAudioTap::cancellaRicordo(const std::string& nome) {
    std::lock_guard lock(mutex_);
    if (!connesso_) {
        return connessioneChiusa;
    }
    ricordi_.erase(nome);
    return 0;
}

int FakeSystemAudioTap::apriRegistrazione(const std::string& sorgente, int frequenza, Blocco blocco,
                                          std::unique_ptr<FlussoRegistrazione>& flusso) {
    std::lock_guard lock(mutex_);
    if (!connesso_) {
        return connessioneChiusa;
    }
    if (const int e = errore(Chiamata::apriRegistrazione)) {
        return e;
    }
    bool esiste = false;
    for (const auto& [i, s] : sinks_) {
        esiste = esiste || s.info.monitor == sorgente;
    }
    if (!esiste) {
        return nonEsiste;
    }
    auto r = std::make_unique<Registrazione>(*this, sorgente, frequenza, std::move(blocco));
    aperte_.push_back(r.get());
    flusso = std::move(r);
    return 0;
}

struct FakeSystemAudioTap::Riproduzione final : FlussoRiproduzione {
    Riproduzione(FakeSystemAudioTap& server, AudioOutput& uscita, std::size_t periodo, std::function<void()> suCambio)
        : server(server), periodo(periodo), suCambio(std::move(suCambio)) {
        if (periodo > 0) {
            sink.emplace(uscita, periodo);
            sink->avvia();
        }
    }

    ~Riproduzione() override {
        if (sink) sink->ferma();
        std::lock_guard lock(server.mutex_);
        std::erase(server.riproduzioni_, this);
        if (sink) {
            const std::vector<float> suonato = sink->registrato();
            server.riprodotto_.insert(server.riprodotto_.end(), suonato.begin(), suonato.end());
        }
    }

    // The period the sink pulls, as a server's queue.
    CodaRiproduzione coda() const override {
        const auto byte = static_cast<std::uint32_t>(periodo * AudioOutput::canali * sizeof(float));
        return {byte, byte};
    }

    FakeSystemAudioTap& server;
    const std::size_t periodo;
    const std::function<void()> suCambio;
    std::optional<BufferSink> sink;
};

void FakeSystemAudioTap::cambiaRiproduzioni() {
    std::vector<std::function<void()>> cambi;
    {
        std::lock_guard lock(mutex_);
        for (const Riproduzione* r : riproduzioni_)
            if (r->suCambio) cambi.push_back(r->suCambio);
    }
    for (const auto& cambio : cambi) cambio();
}

void FakeSystemAudioTap::suonaRiproduzioni(std::size_t periodo) {
    std::lock_guard lock(mutex_);
    periodoRiproduzione_ = periodo;
}

int FakeSystemAudioTap::riproduzioniAperte() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(riproduzioni_.size());
}

std::vector<float> FakeSystemAudioTap::riprodotto() const {
    std::lock_guard lock(mutex_);
    std::vector<float> tutto = riprodotto_;
    for (const Riproduzione* r : riproduzioni_) {
        if (!r->sink) continue;
        const std::vector<float> suonato = r->sink->registrato();
        tutto.insert(tutto.end(), suonato.begin(), suonato.end());
    }
    return tutto;
}

int FakeSystemAudioTap::apriRiproduzione(AudioOutput& uscita, std::function<void()> suCambio,
                                         std::unique_ptr<FlussoRiproduzione>& flusso) {
    std::lock_guard lock(mutex_);
    if (!connesso_) {
        return connessioneChiusa;
    }
    if (const int e = errore(Chiamata::apriRiproduzione)) {
        return e;
    }
    auto r = std::make_unique<Riproduzione>(*this, uscita, periodoRiproduzione_, std::move(suCambio));
    riproduzioni_.push_back(r.get());
    flusso = std::move(r);
    return 0;
}

} // namespace orvanto

#include "audio/SessioneAudio.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include <unistd.h>

namespace orvanto {

namespace {

// The process's start time in clock ticks since boot (field 22 of its stat).
std::string avvioDelProcesso() {
    std::ifstream stat("/proc/self/stat");
    std::string riga;
    std::getline(stat, riga);
    const auto chiusa = riga.rfind(')');
    if (chiusa == std::string::npos) {
        return "0";
    }
    std::istringstream campi(riga.substr(chiusa + 2));
    std::string campo;
    for (int i = 3; i <= 22 && campi >> campo; ++i) {
    }
    return campo;
}

// A decimal number with no sign and no leading zero, as we write pids and counts.
bool numero(std::string_view testo) {
    return !testo.empty() && testo.size() <= 10 && testo.front() != '0' &&
           std::all_of(testo.begin(), testo.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool formaNostra(std::string_view nome) {
    constexpr std::string_view stelo = "orvanto_";
    if (!nome.starts_with(stelo)) {
        return false;
    }
    nome.remove_prefix(stelo.size());
    const auto trattino = nome.find('_');
    return trattino != std::string_view::npos && numero(nome.substr(0, trattino)) && numero(nome.substr(trattino + 1));
}

std::optional<std::uint32_t> clientProprietario(const SinkAudio& sink) {
    const auto p = sink.proprieta.find(SessioneAudio::chiaveClient);
    std::uint32_t client = 0;
    if (p == sink.proprieta.end() ||
        std::from_chars(p->second.data(), p->second.data() + p->second.size(), client).ec != std::errc() ||
        std::to_string(client) != p->second) {
        return std::nullopt;
    }
    return client;
}

} // namespace

std::string SessioneAudio::prefisso(long pid) {
    return "orvanto_" + std::to_string(pid) + "_";
}

SessioneAudio::SessioneAudio(std::shared_ptr<SystemAudioTap> strato, std::shared_ptr<GuardiaAudio> guardia)
    : strato_(std::move(strato)), guardia_(std::move(guardia)), prefisso_(prefisso(::getpid())) {}

bool SessioneAudio::nostro(const SinkAudio& sink) {
    return formaNostra(sink.nome) && clientProprietario(sink).has_value();
}

bool SessioneAudio::nostroDiNome(const std::string& nomeSink) {
    if (!nomeSink_.empty() && nomeSink == nomeSink_) {
        return true;
    }
    if (!formaNostra(nomeSink)) {
        return false;
    }
    const auto sinks = strato_->sinks();
    return std::any_of(sinks.begin(), sinks.end(), [&](const SinkAudio& s) { return s.nome == nomeSink && nostro(s); });
}

std::optional<UscitaAudio> SessioneAudio::uscita() {
    auto predefinita = strato_->uscitaPredefinita();
    if (predefinita && !nostroDiNome(predefinita->nome)) {
        uscitaRegistrata_ = predefinita;
        return predefinita;
    }
    return uscitaRegistrata_;
}

int SessioneAudio::assicuraSink() {
    if (sink_) {
        for (const auto& s : strato_->sinks()) {
            if (s.indice == *sink_ && s.nome == nomeSink_) {
                frequenza_ = s.frequenza;
                return 0;
            }
        }
        dimentica();
    }
    ripristinaAvanzi();
    // No guard, no sink: nothing of ours may outlive us on the server.
    if (guardia_) {
        erroreGuardia_ = guardia_->assicura();
        if (erroreGuardia_ != 0) {
            return senzaGuardia;
        }
    }
    const auto out = uscita();
    if (!out) {
        return SystemAudioTap::nonEsiste;
    }
    const auto client = strato_->mioClient();
    if (!client) {
        return SystemAudioTap::connessioneChiusa;
    }
    // A loopback of a new sink starts from nothing stored (a mute above all).
    dimenticaRicordiNostri();
    const std::string nome = prefisso_ + std::to_string(++numero_);
    const std::string argomenti = "sink_name=" + nome + " rate=" + std::to_string(out->frequenza) +
                                  " channels=" + std::to_string(out->canali) +
                                  " sink_properties='device.description=Orvanto " + chiaveClient + "=" +
                                  std::to_string(*client) + " orvanto.proprietario.pid=" +
                                  std::to_string(::getpid()) + " orvanto.proprietario.avvio=" + avvioDelProcesso() +
                                  "'";
    std::uint32_t modulo = 0;
    if (const int e = strato_->caricaModulo("module-null-sink", argomenti, modulo)) {
        return e;
    }
    for (const auto& s : strato_->sinks()) {
        if (s.nome == nome) {
            moduloSink_ = modulo;
            sink_ = s.indice;
            nomeSink_ = nome;
            monitor_ = s.monitor;
            frequenza_ = s.frequenza;
            spostati_.clear();
            return 0;
        }
    }
    strato_->scaricaModulo(modulo);
    return SystemAudioTap::nonEsiste;
}

std::optional<int> SessioneAudio::frequenzaNominale() {
    if (!sink_) {
        return std::nullopt;
    }
    for (const auto& s : strato_->sinks()) {
        if (s.indice == *sink_ && s.nome == nomeSink_) {
            return s.frequenza;
        }
    }
    return std::nullopt;
}

bool SessioneAudio::percorsoPresente() {
    if (!loopback_) {
        return false;
    }
    for (const auto& f : strato_->flussi()) {
        if (f.modulo == loopback_) {
            return true;
        }
    }
    return false;
}

int SessioneAudio::assicuraPercorso() {
    if (!sink_) {
        return SystemAudioTap::nonEsiste;
    }
    if (!muto_ && !percorsoPresente()) {
        loopback_.reset();
        const auto out = uscita();
        const auto client = strato_->mioClient();
        if (!out || !client) {
            return SystemAudioTap::nonEsiste;
        }
        // A key of ours, not one by name: what the server stores for it stays
        // apart from the user's streams and is removed with the session.
        const std::string argomenti = "source=" + monitor_ + " sink=" + out->nome +
                                      " source_dont_move=true latency_msec=30 sink_input_properties='"
                                      "module-stream-restore.id=" +
                                      std::string(ricordoAscolto) + " " + chiaveClient + "=" +
                                      std::to_string(*client) + " media.name=Orvanto' source_output_properties='"
                                      "module-stream-restore.id=" +
                                      SystemAudioTap::ricordoRegistrazione + "'";
        std::uint32_t modulo = 0;
        if (const int e = strato_->caricaModulo("module-loopback", argomenti, modulo)) {
            return e;
        }
        loopback_ = modulo;
    }
    spostaFlussi();
    return 0;
}

int SessioneAudio::muta() {
    muto_ = true;
    if (!loopback_) {
        return 0;
    }
    const int e = strato_->scaricaModulo(*loopback_);
    if (e == 0 || e == SystemAudioTap::nonEsiste) {
        loopback_.reset();
        return 0;
    }
    return e;
}

int SessioneAudio::smuta() {
    muto_ = false;
    return assicuraPercorso();
}

void SessioneAudio::seguiUscita() {
    const auto out = uscita();
    if (!out || !sink_) {
        return;
    }
    if (loopback_) {
        for (const auto& f : strato_->flussi()) {
            if (f.modulo == loopback_ && f.sink != out->indice) {
                strato_->spostaFlusso(f.indice, out->indice);
            }
        }
    }
    spostaFlussi();
}

void SessioneAudio::spostaFlussi() {
    const auto out = uscita();
    const auto client = strato_->mioClient();
    if (!out || !sink_ || !client) {
        return;
    }
    std::vector<FlussoAudio> daSpostare;
    for (const auto& f : strato_->flussi()) {
        if (f.sink == out->indice && !f.modulo && f.client != client && !spostati_.contains(f.indice)) {
            daSpostare.push_back(f);
        }
    }
    if (daSpostare.empty()) {
        return;
    }
    annotaRicordi(daSpostare);
    bool spostato = false;
    for (const auto& f : daSpostare) {
        if (strato_->spostaFlusso(f.indice, *sink_) == 0) {
            spostati_.insert(f.indice);
            spostato = true;
        }
    }
    // At once: a stream that ends on our sink keeps nothing of it.
    if (spostato) {
        rimettiRicordi();
    }
}

void SessioneAudio::riportaFlussi(std::uint32_t daSink) {
    const auto out = uscita();
    if (!out) {
        return;
    }
    for (const auto& f : strato_->flussi()) {
        if (f.sink == daSink) {
            strato_->spostaFlusso(f.indice, out->indice);
        }
    }
    // Moved back to the default, a stream has forgotten its stored device.
    rimettiRicordi();
}

void SessioneAudio::dimenticaRicordiNostri() {
    strato_->cancellaRicordo(ricordoAscolto);
    strato_->cancellaRicordo(SystemAudioTap::ricordoRegistrazione);
}

void SessioneAudio::annotaRicordi(const std::vector<FlussoAudio>& daSpostare) {
    const bool nuovi = std::any_of(daSpostare.begin(), daSpostare.end(), [&](const FlussoAudio& f) {
        return !f.ricordo.empty() && !ricordiPrima_.contains(f.ricordo);
    });
    if (!nuovi) {
        return;
    }
    const auto ricordi = strato_->ricordi();
    if (!ricordi) {
        return;
    }
    for (const auto& f : daSpostare) {
        if (f.ricordo.empty() || ricordiPrima_.contains(f.ricordo)) {
            continue;
        }
        const auto trovato = std::find_if(ricordi->begin(), ricordi->end(),
                                          [&](const RicordoFlusso& r) { return r.nome == f.ricordo; });
        ricordiPrima_[f.ricordo] =
            trovato == ricordi->end() ? std::nullopt : std::optional<RicordoFlusso>(*trovato);
    }
}

void SessioneAudio::rimettiRicordi() {
    if (ricordiPrima_.empty()) {
        return;
    }
    const auto ora = strato_->ricordi();
    if (!ora) {
        return;
    }
    for (const auto& voce : ricordiPrima_) {
        const std::string& nome = voce.first;
        const std::optional<RicordoFlusso>& prima = voce.second;
        const auto adesso =
            std::find_if(ora->begin(), ora->end(), [&](const RicordoFlusso& r) { return r.nome == nome; });
        if (adesso == ora->end()) {
            if (prima) {
                strato_->scriviRicordo(*prima);
            }
            continue;
        }
        // A device that is none of our sinks is the user's choice of now.
        if (!adesso->dispositivo.empty() && !formaNostra(adesso->dispositivo)) {
            continue;
        }
        if (!prima) {
            strato_->cancellaRicordo(nome);
        } else if (!(*adesso == *prima)) {
            strato_->scriviRicordo(*prima);
        }
    }
}

void SessioneAudio::ripristina() {
    if (sink_) {
        riportaFlussi(*sink_);
    }
    if (loopback_) {
        strato_->scaricaModulo(*loopback_);
    }
    if (moduloSink_) {
        strato_->scaricaModulo(*moduloSink_);
        dimenticaRicordiNostri();
    }
    rimettiRicordi();
    ricordiPrima_.clear();
    dimentica();
    muto_ = false;
}

void SessioneAudio::dimentica() {
    moduloSink_.reset();
    sink_.reset();
    nomeSink_.clear();
    monitor_.clear();
    loopback_.reset();
    spostati_.clear();
}

void SessioneAudio::ripristinaAvanzi() {
    // One decider at a time in the process: the clean-up at a reconnect and
    // a capture making its new sink, interleaved, would move streams by a
    // stale list, off the new session sink for good.
    static std::mutex unoAllaVolta;
    std::lock_guard lock(unoAllaVolta);
    // Sinks first: every owner of a sink listed then is still among the
    // clients listed after, unless it has left (indexes are never reused).
    const auto sinks = strato_->sinks();
    const auto clienti = strato_->clienti();
    if (!clienti) {
        return;
    }
    for (const auto& s : sinks) {
        if (!nostro(s) || s.nome == nomeSink_) {
            continue;
        }
        const auto client = clientProprietario(s);
        if (std::find(clienti->begin(), clienti->end(), *client) != clienti->end()) {
            continue;
        }
        riportaFlussi(s.indice);
        if (s.modulo) {
            strato_->scaricaModulo(*s.modulo);
        }
    }
}

} // namespace orvanto

#include "audio/SessioneAudio.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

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

} // namespace

std::string SessioneAudio::prefisso(long pid) {
    return "orvanto_" + std::to_string(pid) + "_";
}

SessioneAudio::SessioneAudio(std::shared_ptr<SystemAudioTap> strato, std::shared_ptr<GuardiaAudio> guardia)
    : strato_(std::move(strato)), guardia_(std::move(guardia)), prefisso_(prefisso(::getpid())) {}

bool SessioneAudio::nostro(const std::string& nomeSink) const {
    return nomeSink.starts_with("orvanto_");
}

std::optional<UscitaAudio> SessioneAudio::uscita() {
    auto predefinita = strato_->uscitaPredefinita();
    if (predefinita && !nostro(predefinita->nome)) {
        uscitaRegistrata_ = predefinita;
        return predefinita;
    }
    return uscitaRegistrata_;
}

int SessioneAudio::assicuraSink() {
    if (sink_) {
        for (const auto& s : strato_->sinks()) {
            if (s.indice == *sink_ && s.nome == nomeSink_) {
                return 0;
            }
        }
        dimentica();
    }
    ripristinaAvanzi();
    // No guard, no sink: nothing of ours may outlive us on the server.
    if (guardia_) {
        if (const int e = guardia_->assicura()) {
            return e;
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
        // Its own stored-state key: what the server remembers for it (a mute
        // above all) reaches no later loopback.
        const std::string argomenti = "source=" + monitor_ + " sink=" + out->nome +
                                      " source_dont_move=true latency_msec=30 sink_input_properties='"
                                      "module-stream-restore.id=orvanto-ascolto-" +
                                      nomeSink_ + " " + chiaveClient + "=" + std::to_string(*client) +
                                      " media.name=Orvanto'";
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
    for (const auto& f : strato_->flussi()) {
        if (f.sink != out->indice || f.modulo || f.client == client || spostati_.contains(f.indice)) {
            continue;
        }
        if (strato_->spostaFlusso(f.indice, *sink_) == 0) {
            spostati_.insert(f.indice);
        }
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
    }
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
    const auto clienti = strato_->clienti();
    if (!clienti) {
        return;
    }
    for (const auto& s : strato_->sinks()) {
        if (!nostro(s.nome) || s.nome == nomeSink_) {
            continue;
        }
        const auto proprietario = s.proprieta.find(chiaveClient);
        std::uint32_t client = 0;
        const bool letto = proprietario != s.proprieta.end() &&
                           std::from_chars(proprietario->second.data(),
                                           proprietario->second.data() + proprietario->second.size(), client)
                                   .ec == std::errc();
        const bool vivo = letto && std::find(clienti->begin(), clienti->end(), client) != clienti->end();
        if (vivo) {
            continue;
        }
        riportaFlussi(s.indice);
        if (s.modulo) {
            strato_->scaricaModulo(*s.modulo);
        }
    }
}

} // namespace orvanto

#include "platform/video/LibavLog.hpp"

#include "platform/log/Log.hpp"

#include <cstdarg>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

namespace orvanto {

LimiteRighe::LimiteRighe(int perSecondo, Adesso adesso) : perSecondo_(perSecondo), adesso_(std::move(adesso)) {}

bool LimiteRighe::ammetti(int& taciute) {
    std::lock_guard guard(mutex_);
    const auto now = adesso_();
    if (scritte_ == 0 || now - inizio_ >= std::chrono::seconds(1)) {
        inizio_ = now;
        scritte_ = 0;
    }
    if (scritte_ >= perSecondo_) {
        ++trattenute_;
        return false;
    }
    ++scritte_;
    taciute = trattenute_;
    trattenute_ = 0;
    return true;
}

namespace {

struct Sorvegliati {
    std::mutex mutex;
    std::vector<LibavLog::Sorveglianza*> tutti;
};

Sorvegliati& sorvegliati() {
    static Sorvegliati registro;
    return registro;
}

void scrivi(void* avClass, int level, const char* format, va_list arguments) {
    if (level <= AV_LOG_ERROR && avClass) LibavLog::contaErrore(avClass);
    if (level > av_log_get_level()) return;
    // libav may build one line over several calls: each thread gathers its own.
    thread_local std::string riga;
    thread_local int prefisso = 1;
    char pezzo[1024];
    va_list copia;
    va_copy(copia, arguments);
    av_log_format_line2(avClass, level, format, copia, pezzo, sizeof pezzo, &prefisso);
    va_end(copia);
    riga += pezzo;
    if (riga.empty() || riga.back() != '\n') return;
    riga.pop_back();
    static LimiteRighe limite(LibavLog::righePerSecondo);
    int taciute = 0;
    if (limite.ammetti(taciute)) {
        if (taciute > 0)
            Log::line("libavcodec", "⚠️ " + std::to_string(taciute) + " righe taciute (più di " +
                                        std::to_string(LibavLog::righePerSecondo) + " al secondo)");
        Log::line("libavcodec", riga);
    }
    riga.clear();
}

} // namespace

void LibavLog::contaErrore(const void* oggetto) {
    auto& registro = sorvegliati();
    std::lock_guard guard(registro.mutex);
    for (auto* sorveglianza : registro.tutti)
        if (sorveglianza->oggetto_ == oggetto) ++sorveglianza->errori_;
}

LibavLog::Sorveglianza::Sorveglianza(const void* oggetto) : oggetto_(oggetto) {
    instrada();
    auto& registro = sorvegliati();
    std::lock_guard guard(registro.mutex);
    registro.tutti.push_back(this);
}

LibavLog::Sorveglianza::~Sorveglianza() {
    auto& registro = sorvegliati();
    std::lock_guard guard(registro.mutex);
    std::erase(registro.tutti, this);
}

int LibavLog::Sorveglianza::prendiErrori() { return errori_.exchange(0); }

void LibavLog::instrada() {
    static const bool instradato = [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(scrivi);
        return true;
    }();
    (void)instradato;
}

} // namespace orvanto

#pragma once

// For the end-to-end tests of the peer programs: one program's process with
// folders of its own, and the lines it printed, waited for with deadlines.

#include "foundation/L10n.hpp"
#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <regex>
#include <signal.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace orvanto {

// One peer process, its folders, and the lines it printed.
class PariProcesso {
  public:
    using Durata = std::chrono::steady_clock::duration;

    PariProcesso(const std::string& programma, std::vector<std::string> argomenti,
                 const TemporaryFolder* casa = nullptr) {
        if (!casa) {
            propria_.emplace();
            casa = &*propria_;
        }
        const auto& c = casa->path();
        std::vector<std::string> argv{programma};
        argv.insert(argv.end(), argomenti.begin(), argomenti.end());
        processo_ = spawnChild(argv,
                               {"HOME=" + c.string(), "XDG_DATA_HOME=" + (c / "dati").string(),
                                "XDG_CONFIG_HOME=" + (c / "config").string(), "ORVANTO_PREFERENZE_PROVA="},
                               true, true);
        lettore_ = std::thread([this] { leggi(); });
    }
    ~PariProcesso() {
        if (processo_.pid > 0) {
            ::kill(processo_.pid, SIGCONT);
            ::kill(processo_.pid, SIGKILL);
            waitForChild(processo_.pid);
        }
        lettore_.join();
        if (processo_.input >= 0) ::close(processo_.input);
        // A sanitizer build of the peer reports on its output.
        const std::string testo = tutto();
        if (testo.find("Sanitizer") != std::string::npos || testo.find("runtime error") != std::string::npos)
            ADD_FAILURE() << testo;
    }

    bool partito() const { return processo_.pid > 0; }
    void scrivi(const std::string& comando) {
        const std::string riga = comando + "\n";
        (void)!::write(processo_.input, riga.data(), riga.size());
    }
    void segnale(int numero) { ::kill(processo_.pid, numero); }

    // The rest of the first line not taken yet that begins with `inizio` and
    // a space, within `attesa`; taken by this call.
    std::optional<std::string> riga(const std::string& inizio, Durata attesa = std::chrono::seconds(15)) {
        std::unique_lock lock(m_);
        std::optional<std::string> trovata;
        cv_.wait_for(lock, attesa, [&] {
            for (auto& [testo, presa] : righe_)
                if (!presa && testo.rfind(inizio + " ", 0) == 0) {
                    presa = true;
                    trovata = testo.substr(inizio.size() + 1);
                    return true;
                }
            return false;
        });
        return trovata;
    }
    // The first line not taken yet that holds `parte` anywhere, within
    // `attesa`; taken by this call.
    std::optional<std::string> conTesto(const std::string& parte, Durata attesa = std::chrono::seconds(15)) {
        std::unique_lock lock(m_);
        std::optional<std::string> trovata;
        cv_.wait_for(lock, attesa, [&] {
            for (auto& [testo, presa] : righe_)
                if (!presa && testo.find(parte) != std::string::npos) {
                    presa = true;
                    trovata = testo;
                    return true;
                }
            return false;
        });
        return trovata;
    }
    // How many lines that begin with `inizio` were printed so far, taken or not.
    std::size_t quante(const std::string& inizio) {
        std::lock_guard lock(m_);
        std::size_t n = 0;
        for (const auto& voce : righe_)
            n += voce.first.rfind(inizio + " ", 0) == 0 || voce.first == inizio;
        return n;
    }
    bool riga0(const std::string& testo, Durata attesa = std::chrono::seconds(15)) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, attesa, [&] {
            for (auto& [t, presa] : righe_)
                if (!presa && t == testo) return presa = true;
            return false;
        });
    }
    std::string tutto() {
        std::lock_guard lock(m_);
        std::string testo;
        for (const auto& voce : righe_)
            testo += voce.first + "\n";
        return testo;
    }

  private:
    void leggi() {
        std::string resto;
        char blocco[4096];
        for (;;) {
            const ssize_t n = ::read(processo_.output, blocco, sizeof blocco);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            resto.append(blocco, static_cast<std::size_t>(n));
            for (auto fine = resto.find('\n'); fine != std::string::npos; fine = resto.find('\n')) {
                std::lock_guard lock(m_);
                righe_.emplace_back(resto.substr(0, fine), false);
                resto.erase(0, fine + 1);
                cv_.notify_all();
            }
        }
        ::close(processo_.output);
    }

    std::optional<TemporaryFolder> propria_;
    ChildProcess processo_;
    std::thread lettore_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, bool>> righe_;
};

// A template's text around its placeholders, as a pattern.
inline std::regex modello(const std::string& chiave, std::size_t argomenti) {
    L10n::Arguments segnaposti;
    for (std::size_t i = 0; i < argomenti; ++i)
        segnaposti.emplace_back("\x01");
    const std::string testo = L10n::format(chiave, segnaposti);
    std::string schema;
    for (char c : testo) {
        if (c == '\x01')
            schema += ".*";
        else if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            schema += std::string("\\") + c;
        else
            schema += c;
    }
    return std::regex(schema);
}

} // namespace orvanto

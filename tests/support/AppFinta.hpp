#pragma once

// The application's side of the assistants' socket, for tests of the relay:
// a real MCP session per connection, on a socket in a folder the test made,
// with no check of the program that connects. The test scripts it: lines it
// holds stay unanswered, bytes it is given go out as they stand, and it goes
// as a killed application goes.

#include "connector/mcp/SessioneMCP.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvanto {

// Tools that answer every call with "fatto <name>" and the name.
class AttrezziFinti : public Attrezzi {
public:
    std::optional<RispostaAttrezzo> rispondi(const std::string& nome, const nlohmann::json&) override {
        return RispostaAttrezzo{"fatto " + nome, {{"nome", nome}}};
    }
};

class AppFinta {
public:
    // True for a request to leave unanswered.
    using Trattieni = std::function<bool(const nlohmann::json& richiesta)>;

    explicit AppFinta(std::filesystem::path percorso, Trattieni trattieni = nullptr)
        : percorso_(std::move(percorso)), trattieni_(std::move(trattieni)) {
        ::unlink(percorso_.c_str());
        ascolto_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un dove{};
        dove.sun_family = AF_UNIX;
        std::strncpy(dove.sun_path, percorso_.c_str(), sizeof dove.sun_path - 1);
        if (::bind(ascolto_, reinterpret_cast<const sockaddr*>(&dove), sizeof dove) != 0 || ::listen(ascolto_, 8) != 0)
            ADD_FAILURE() << "the fake application cannot listen";
        if (::pipe2(fine_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
        filo_ = std::thread([this] { servi(); });
    }
    ~AppFinta() { ferma(); }
    AppFinta(const AppFinta&) = delete;
    AppFinta& operator=(const AppFinta&) = delete;

    // Every connection closed and the socket file removed.
    void ferma() {
        if (!filo_.joinable()) return;
        (void)!::write(fine_[1], "x", 1);
        filo_.join();
        ::close(ascolto_);
        ::close(fine_[0]);
        ::close(fine_[1]);
        ::unlink(percorso_.c_str());
    }
    // Writes `testo` as it stands to the connected relay.
    void invia(std::string testo) {
        std::lock_guard lock(mutex_);
        daInviare_ += std::move(testo);
    }
    // The lines received so far, in order.
    std::vector<std::string> ricevute() const {
        std::lock_guard lock(mutex_);
        return ricevute_;
    }
    // Whether `quante` lines have come by `limite`.
    bool ricevuteAlmeno(std::size_t quante, std::chrono::milliseconds limite = std::chrono::seconds(30)) const {
        return entro(limite, [&] { return ricevute().size() >= quante; });
    }
    // Whether the relay closed a connection by `limite`: what it sent on
    // that one has all been received.
    bool chiusaUnaConnessione(std::chrono::milliseconds limite = std::chrono::seconds(30)) const {
        return entro(limite, [&] { return chiuse_ > 0; });
    }

private:
    static bool entro(std::chrono::milliseconds limite, const std::function<bool()>& fatto) {
        const auto fine = std::chrono::steady_clock::now() + limite;
        while (!fatto()) {
            if (std::chrono::steady_clock::now() > fine) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void servi() {
        int connessione = -1;
        std::shared_ptr<SessioneMCP> sessione;
        std::string buffer;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (connessione >= 0 && !daInviare_.empty()) {
                    (void)!::send(connessione, daInviare_.data(), daInviare_.size(), MSG_NOSIGNAL);
                    daInviare_.clear();
                }
            }
            pollfd attese[3] = {{fine_[0], POLLIN, 0}, {ascolto_, POLLIN, 0}, {connessione, POLLIN, 0}};
            if (::poll(attese, 3, 10) < 0) continue;
            if (attese[0].revents) break;
            if (attese[1].revents) {
                if (connessione >= 0) ::close(connessione);
                connessione = ::accept4(ascolto_, nullptr, nullptr, SOCK_CLOEXEC);
                sessione = SessioneMCP::crea(attrezzi_, "9.9", nullptr);
                buffer.clear();
            }
            if (connessione >= 0 && attese[2].revents) {
                char blocco[65536];
                const ssize_t n = ::recv(connessione, blocco, sizeof blocco, 0);
                if (n <= 0) {
                    ++chiuse_;
                    ::close(connessione);
                    connessione = -1;
                    continue;
                }
                buffer.append(blocco, static_cast<std::size_t>(n));
                for (auto capo = buffer.find('\n'); capo != std::string::npos; capo = buffer.find('\n')) {
                    const std::string riga = buffer.substr(0, capo);
                    buffer.erase(0, capo + 1);
                    {
                        std::lock_guard lock(mutex_);
                        ricevute_.push_back(riga);
                    }
                    if (trattieni_ && trattieni_(nlohmann::json::parse(riga, nullptr, false))) continue;
                    if (auto risposta = sessione->rispondiSubito(riga)) {
                        *risposta += '\n';
                        (void)!::send(connessione, risposta->data(), risposta->size(), MSG_NOSIGNAL);
                    }
                }
            }
        }
        if (connessione >= 0) ::close(connessione);
    }

    std::filesystem::path percorso_;
    Trattieni trattieni_;
    std::shared_ptr<Attrezzi> attrezzi_ = std::make_shared<AttrezziFinti>();
    int ascolto_ = -1;
    int fine_[2] = {-1, -1};
    std::thread filo_;
    mutable std::mutex mutex_;
    std::vector<std::string> ricevute_;
    std::string daInviare_;
    std::atomic<int> chiuse_ = 0;
};

} // namespace orvanto

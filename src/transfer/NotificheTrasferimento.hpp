#pragma once

#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanto {

class WorkQueue;

struct NotificaTrasferimento {
    std::string titolo;
    std::string testo;
    bool operator==(const NotificaTrasferimento&) const = default;
};

// The titles and bodies of the transfer notices, in the process's language.
namespace TestiNotifiche {
std::string riassunto(const std::vector<std::string>& nomi);
// Sent first, then failed; each only when it has items.
std::vector<NotificaTrasferimento> invio(const std::vector<std::string>& riusciti,
                                         const std::vector<std::pair<std::string, std::string>>& falliti,
                                         const std::string& verso);
NotificaTrasferimento ricevuti(const std::vector<std::string>& nomi, const std::string& da,
                               std::optional<int> velocitaMBs);
NotificaTrasferimento interrotto(const std::string& testo, const std::string& da);
} // namespace TestiNotifiche

// Gathers transfer outcomes into few notices: sent items per batch, shown
// when the engine closes it; received items per sender, shown once that
// sender was quiet for `ritardoSerie`. Main queue only.
class NotificheTrasferimento : public std::enable_shared_from_this<NotificheTrasferimento> {
  public:
    using Mostra = std::function<void(const NotificaTrasferimento&)>;

    static std::shared_ptr<NotificheTrasferimento> crea(WorkQueue& principale);
    static NotificheTrasferimento& condiviso();

    // By default posta.
    Mostra mostra;
    Clock::Duration ritardoSerie = std::chrono::seconds(2);

    void registraEsito(const std::string& nome, bool riuscito, const std::string& motivo,
                       std::optional<int> lotto, const std::string& verso);
    void chiudiInvio(std::optional<int> lotto);
    void dimenticaInvio(std::optional<int> lotto);
    void ricevuto(const std::string& nome, const std::string& da, int velocitaMBs);
    void chiudiSerie(const std::string& da);
    void interrotto(const std::string& testo, const std::string& da);

    // The application's notifier: a notice as plain text.
    static void posta(const NotificaTrasferimento& notifica);

  private:
    explicit NotificheTrasferimento(WorkQueue& principale);

    struct Invio {
        std::string verso;
        std::vector<std::string> riusciti;
        std::vector<std::pair<std::string, std::string>> falliti;
    };
    struct Serie {
        std::vector<std::string> nomi;
        std::optional<int> velocitaMBs;
        int giro = 0;
    };

    void mostraOra(const NotificaTrasferimento& notifica) const;

    WorkQueue& principale_;
    std::map<int, Invio> invii_;
    std::map<std::string, Serie> serie_;
};

} // namespace orvanto

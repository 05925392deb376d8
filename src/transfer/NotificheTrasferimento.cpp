#include "transfer/NotificheTrasferimento.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/notifications/Notifier.hpp"
#include "transfer/ScritturaSicura.hpp"
#include "transfer/TestoFT.hpp"

namespace orvanto {

namespace {
constexpr int senzaLotto = -1;

std::string mittente(const std::string& da) {
    return da.empty() ? "Mac" : da;
}
} // namespace

namespace TestiNotifiche {

std::string riassunto(const std::vector<std::string>& nomi) {
    if (nomi.empty()) return {};
    if (nomi.size() == 1) return nomi.front();
    if (nomi.size() == 2) return testoFT("ft.notify.more.one", {nomi.front()});
    return testoFT("ft.notify.more", {nomi.front(), static_cast<std::int64_t>(nomi.size() - 1)});
}

std::vector<NotificaTrasferimento> invio(const std::vector<std::string>& riusciti,
                                         const std::vector<std::pair<std::string, std::string>>& falliti,
                                         const std::string& verso) {
    std::vector<NotificaTrasferimento> notifiche;
    if (!riusciti.empty())
        notifiche.push_back(
            {testoFT(riusciti.size() == 1 ? "ft.notify.sent.one" : "ft.notify.sent.many", {verso}),
             riassunto(riusciti)});
    if (!falliti.empty()) {
        std::vector<std::string> nomi;
        for (const auto& [nome, motivo] : falliti)
            nomi.push_back(nome);
        const auto& primoMotivo = falliti.front().second;
        notifiche.push_back(
            {testoFT(falliti.size() == 1 ? "ft.notify.notsent.one" : "ft.notify.notsent.many", {verso}),
             primoMotivo.empty() ? riassunto(nomi)
                                 : testoFT("ft.notify.reason", {riassunto(nomi), primoMotivo})});
    }
    return notifiche;
}

NotificaTrasferimento ricevuti(const std::vector<std::string>& nomi, const std::string& da,
                               std::optional<int> velocitaMBs) {
    NotificaTrasferimento notifica{
        testoFT(nomi.size() == 1 ? "ft.notify.received.one" : "ft.notify.received.many", {da}), {}};
    if (nomi.size() == 1 && velocitaMBs)
        notifica.testo = testoFT("ft.notify.speed",
                                 {nomi.front(), testoFT("ft.status.speed", {std::to_string(*velocitaMBs)})});
    else
        notifica.testo = riassunto(nomi);
    return notifica;
}

NotificaTrasferimento interrotto(const std::string& testo, const std::string& da) {
    return {testoFT("ft.notify.interrupted", {da}), testo};
}

} // namespace TestiNotifiche

NotificheTrasferimento::NotificheTrasferimento(WorkQueue& principale)
    : mostra(&NotificheTrasferimento::posta), principale_(principale) {}

std::shared_ptr<NotificheTrasferimento> NotificheTrasferimento::crea(WorkQueue& principale) {
    return std::shared_ptr<NotificheTrasferimento>(new NotificheTrasferimento(principale));
}

NotificheTrasferimento& NotificheTrasferimento::condiviso() {
    static const auto* const condivise =
        new std::shared_ptr<NotificheTrasferimento>(crea(MainQueue::shared()));
    return **condivise;
}

void NotificheTrasferimento::posta(const NotificaTrasferimento& notifica) {
    // On the main queue, as every notice: without a server it falls back to a window.
    if (const auto notifier = Notifier::condiviso()) notifier->avvisa(notifica.titolo, notifica.testo);
}

void NotificheTrasferimento::mostraOra(const NotificaTrasferimento& notifica) const {
    if (mostra) mostra(notifica);
}

void NotificheTrasferimento::registraEsito(const std::string& nome, bool riuscito, const std::string& motivo,
                                           std::optional<int> lotto, const std::string& verso) {
    auto& invio = invii_[lotto.value_or(senzaLotto)];
    if (riuscito)
        invio.riusciti.push_back(nome);
    else
        invio.falliti.emplace_back(nome, motivo);
    invio.verso = verso;
    if (!lotto) chiudiInvio(std::nullopt);
}

void NotificheTrasferimento::chiudiInvio(std::optional<int> lotto) {
    const auto trovato = invii_.find(lotto.value_or(senzaLotto));
    if (trovato == invii_.end()) return;
    const Invio invio = std::move(trovato->second);
    invii_.erase(trovato);
    for (const auto& notifica : TestiNotifiche::invio(invio.riusciti, invio.falliti, invio.verso))
        mostraOra(notifica);
}

void NotificheTrasferimento::dimenticaInvio(std::optional<int> lotto) {
    invii_.erase(lotto.value_or(senzaLotto));
}

void NotificheTrasferimento::ricevuto(const std::string& nome, const std::string& da, int velocitaMBs) {
    const auto chi = mittente(da);
    auto& serie = serie_[chi];
    serie.nomi.push_back(ScritturaSicura::nomeDaMostrare(nome));
    serie.velocitaMBs = velocitaMBs;
    const int giro = ++serie.giro;
    principale_.asyncAfter(ritardoSerie, [debole = weak_from_this(), chi, giro] {
        const auto io = debole.lock();
        if (!io) return;
        const auto trovata = io->serie_.find(chi);
        if (trovata != io->serie_.end() && trovata->second.giro == giro) io->chiudiSerie(chi);
    });
}

void NotificheTrasferimento::chiudiSerie(const std::string& da) {
    const auto trovata = serie_.find(da);
    if (trovata == serie_.end()) return;
    const Serie serie = std::move(trovata->second);
    serie_.erase(trovata);
    if (!serie.nomi.empty()) mostraOra(TestiNotifiche::ricevuti(serie.nomi, da, serie.velocitaMBs));
}

void NotificheTrasferimento::interrotto(const std::string& testo, const std::string& da) {
    const auto chi = mittente(da);
    chiudiSerie(chi);
    mostraOra(TestiNotifiche::interrotto(ScritturaSicura::nomeDaMostrare(testo), chi));
}

} // namespace orvanto

#include "connector/GuidaPerAssistenti.hpp"

#include "connector/AttrezziOrvanto.hpp"
#include "guide/GDProblem.hpp"

#include <algorithm>

namespace orvanto::GuidaPerAssistenti {
namespace {

Riga par(std::string chiave) {
    return Paragrafo{std::move(chiave)};
}
Riga pun(std::string chiave) {
    return Punto{std::move(chiave)};
}
Riga num(int numero, std::string chiave) {
    return Numero{numero, std::move(chiave)};
}
Riga tas(std::string tasti, std::string testo) {
    return Tasti{std::move(tasti), std::move(testo)};
}
Riga let(std::string testo) {
    return Letterale{std::move(testo)};
}

Pezzo pezzo(std::optional<std::string> ancora, std::optional<std::string> titolo, std::vector<Riga> righe,
            int livello = 2) {
    return {std::move(ancora), std::move(titolo), std::move(righe), livello};
}

// A heading with its paragraphs, the commonest piece.
Pezzo voce(std::string titolo, std::vector<std::string> paragrafi, int livello = 2) {
    std::vector<Riga> righe;
    for (auto& chiave : paragrafi)
        righe.push_back(par(std::move(chiave)));
    return pezzo(std::nullopt, std::move(titolo), std::move(righe), livello);
}

Pezzo pezzoVideo(std::vector<GDVideo> video, std::optional<std::string> ancora = std::string(GDVideo::anchor),
                 int livello = 2) {
    std::vector<Riga> righe;
    for (GDVideo v : video)
        righe.push_back(Video{v});
    righe.push_back(par("guide.video.note"));
    return pezzo(std::move(ancora), "guide.video.eyebrow", std::move(righe), livello);
}

const std::string featureShortcuts = "featureShortcuts";

std::vector<Pezzo> primaConnessione() {
    return {
        voce("guide.step.open.title",
             {"guide.step.open.body", "guide.note.noRoles", "guide.note.iosApp", "guide.note.oldMac"}),
        pezzo(std::nullopt, "guide.step.link.title",
              {par("guide.step.link.body"), pun("guide.disc.manualCheck.title"),
               par("guide.disc.manualCheck.body"), pun("guide.disc.cableType.title"),
               par("guide.disc.cableType.body"), pun("guide.disc.cableType.b1"),
               pun("guide.disc.cableType.b2"), pun("guide.disc.cableType.b3")}),
        voce("guide.step.permission.title",
             {"guide.step.permission.body", "guide.note.permissionOnlyExtend", "guide.note.screenPrivacy"}),
        pezzo(std::nullopt, "guide.step.extend.title",
              {par("guide.step.extend.body"), pun("guide.shot.scBand.label"),
               par("guide.shot.scBand.caption"), pun("guide.shot.scDigits.label"),
               par("guide.shot.scDigits.caption"), par("guide.note.firewallPrompt"),
               pun("guide.note.firewallDenied.title"), par("guide.note.firewallDenied.body"),
               par("guide.note.antivirusCheck"), par("guide.note.otherAppsCheck")}),
        pezzo(std::nullopt, "guide.step.done.title",
              {par("guide.step.done.body"), pun("guide.disc.arrange.title"), par("guide.disc.arrange.body"),
               pun("guide.disc.arrange.b1"), pun("guide.disc.arrange.b2"), pun("guide.disc.menuBar.title"),
               par("guide.disc.menuBar.body")}),
        pezzo(std::nullopt, "guide.more.title",
              {pun("guide.more.mirror.title"), par("guide.more.mirror.body"),
               pun("guide.more.transfer.title"), par("guide.more.transfer.body"),
               pun("guide.more.control.title"), par("guide.more.control.body")}),
        pezzoVideo({GDVideo::secondScreen}),
    };
}

std::vector<Pezzo> schermoEsteso() {
    std::vector<Riga> passi;
    for (int n = 1; n <= 4; ++n) {
        const std::string radice = "guide.sec.extended.s" + std::to_string(n);
        passi.push_back(num(n, radice + ".title"));
        passi.push_back(par(radice + ".body"));
    }
    passi.push_back(par("guide.note.iosApp"));
    passi.push_back(par("guide.sec.extended.monitor"));
    return {
        voce("guide.note.screenNeeded.title", {"guide.note.screenNeeded.body"}),
        pezzo(std::nullopt, std::nullopt, std::move(passi)),
        pezzo(std::nullopt, "guide.sec.extended.settings",
              {pun("guide.shot.scDevice.label"), par("guide.shot.scDevice.caption"),
               pun("guide.shot.scSettings.label"), par("guide.shot.scSettings.caption")}),
        pezzo("arrange", "guide.disc.arrange.title",
              {par("guide.disc.arrange.body"), pun("guide.disc.arrange.b1"), pun("guide.disc.arrange.b2")}),
        pezzo("menuBar", "guide.disc.menuBar.title", {par("guide.disc.menuBar.body")}),
        pezzo("audio", "guide.disc.audio.title",
              {par("guide.disc.audio.body"), pun("guide.disc.audio.b1"), pun("guide.disc.audio.b2"),
               pun("guide.disc.audio.b3"), pun("guide.disc.audio.b4")}),
        pezzo("sleepWait", "guide.disc.sleepWait.title",
              {par("guide.disc.sleepWait.body"), pun("guide.disc.sleepWait.b1"),
               pun("guide.disc.sleepWait.b2"), par("guide.disc.sleepWait.wake"),
               par("guide.disc.sleepWait.while")}),
        pezzo(featureShortcuts, "guide.disc.featureShortcuts.title",
              {tas("guide.sc.extend.keys", "guide.sc.extend.title"),
               tas("guide.sc.disconnect.keys", "guide.sc.disconnect.title"),
               tas("guide.sc.quit.keys", "guide.sc.quit.title")}),
        pezzoVideo({GDVideo::secondScreen}),
        pezzo(std::string(GDSectionAnchors::iosScreenAnchor), "guide.sec.extended.ios.title", {}),
        voce("guide.shot.iosScreen.label", {"guide.shot.iosScreen.caption"}, 3),
        voce("guide.shot.iosDigits.label", {"guide.shot.iosDigits.caption"}, 3),
        voce("guide.shot.iosNotice.label", {"guide.shot.iosNotice.caption"}, 3),
        voce("guide.shot.iosSession.label", {"guide.shot.iosSession.caption"}, 3),
        pezzo("touch", "guide.sec.extended.touch.title",
              {par("guide.sec.extended.touch.body"), par("guide.sec.extended.touch.ax")}, 3),
        voce("guide.note.touchAx.title", {"guide.note.touchAx.body"}, 3),
        pezzoVideo({GDVideo::iosScreen}, std::nullopt, 3),
    };
}

std::vector<Pezzo> specchio() {
    return {
        voce("guide.note.cameraNeeded.title", {"guide.note.cameraNeeded.body"}),
        voce("guide.note.micNeeded.title", {"guide.note.micNeeded.body"}),
        voce("guide.shot.dpBand.label", {"guide.shot.dpBand.caption"}),
        voce("guide.shot.dpSettings.label", {"guide.shot.dpSettings.caption"}),
        voce("guide.shot.dpWindow.label", {"guide.shot.dpWindow.caption"}),
        pezzo(std::nullopt, std::nullopt,
              {par("guide.sec.mirror.note.only"), par("guide.sec.mirror.note.cable")}),
        pezzo(featureShortcuts, "guide.disc.featureShortcuts.title",
              {tas("guide.sc.mirror.keys", "guide.sc.mirror.title")}),
        pezzoVideo({GDVideo::mirroring}),
    };
}

std::vector<Pezzo> trasferimento() {
    return {
        voce("guide.shot.ftHeader.label", {"guide.shot.ftHeader.caption"}),
        voce("guide.shot.ftMacs.label", {"guide.shot.ftMacs.caption1", "guide.shot.ftMacs.caption2"}),
        voce("guide.shot.ftBoxes.label", {"guide.shot.ftBoxes.caption1", "guide.shot.ftBoxes.caption2"}),
        voce("guide.shot.ftCorner.label", {"guide.shot.ftCorner.caption1", "guide.shot.ftCorner.caption2"}),
        pezzo(std::nullopt, "guide.disc.featureShortcuts.title",
              {tas("guide.ft.send.keys", "guide.ft.send.title"), par("guide.ft.send.body")}),
        pezzoVideo({GDVideo::fileTransfer}),
        pezzo(std::string(GDSectionAnchors::iosFilesAnchor), "guide.sec.transfer.ios.title", {}),
        voce("guide.shot.iosFiles.label", {"guide.shot.iosFiles.caption"}, 3),
        voce("guide.shot.iosShare.label", {"guide.shot.iosShare.caption"}, 3),
        voce("guide.shot.iosSendTo.label", {"guide.shot.iosSendTo.caption"}, 3),
    };
}

std::vector<Pezzo> controllo() {
    return {
        voce("guide.shot.mkHeader.label", {"guide.shot.mkHeader.caption"}),
        voce("guide.note.axNeeded.title", {"guide.note.axNeeded.body"}),
        voce("guide.shot.mkFound.label", {"guide.shot.mkFound.caption"}),
        voce("guide.shot.mkEdge.label", {"guide.shot.mkEdge.caption"}),
        voce("guide.shot.mkDecided.label", {"guide.shot.mkDecided.caption"}),
        pezzoVideo({GDVideo::keyboardMouse, GDVideo::twoMacs}),
        pezzo(std::string(GDSectionAnchors::iosAnchor), "guide.sec.control.ios.title",
              {par("guide.sec.control.ios.lead")}),
        voce("guide.shot.iosList.label", {"guide.shot.iosList.caption1", "guide.shot.iosList.caption2"}, 3),
        voce("guide.shot.iosControl.label",
             {"guide.shot.iosControl.caption1", "guide.shot.iosControl.caption2"}, 3),
        voce("guide.shot.iosSettings.label",
             {"guide.shot.iosSettings.caption1", "guide.shot.iosSettings.caption2"}, 3),
        pezzo("macScreen", "guide.shot.iosMacScreen.label",
              {par("guide.shot.iosMacScreen.caption1"), par("guide.shot.iosMacScreen.caption2"),
               par("guide.sec.control.ios.macScreen")},
              3),
        pezzo(std::nullopt, std::nullopt,
              {par("guide.sec.control.ios.siri"), par("guide.sec.control.ios.screen"),
               par("guide.sec.control.ios.cable")},
              3),
    };
}

std::vector<Pezzo> assistenti() {
    return {
        voce("guide.shot.aiVoice.label", {"guide.shot.aiVoice.caption1", "guide.shot.aiVoice.caption2"}),
        voce("guide.shot.aiConnect.label", {"guide.shot.aiConnect.caption1", "guide.shot.aiConnect.caption2",
                                            "guide.shot.aiConnect.caption3"}),
        voce("guide.shot.aiPerms.label", {"guide.shot.aiPerms.caption1", "guide.shot.aiPerms.caption2"}),
        voce("guide.shot.aiLog.label", {"guide.shot.aiLog.caption1", "guide.shot.aiLog.caption2"}),
        pezzo(std::nullopt, std::nullopt, {par("guide.sec.assistants.lockdown")}),
        pezzoVideo({GDVideo::assistants}),
    };
}

std::vector<Pezzo> tindro() {
    std::vector<Pezzo> elenco{pezzo(std::nullopt, std::nullopt, {par("guide.sec.tn.lead")})};
    for (int n = 1; n <= 4; ++n) {
        const std::string radice = "guide.sec.tn.s" + std::to_string(n);
        elenco.push_back(voce(radice + ".title", {radice + ".body"}));
    }
    for (const char* foto : {"tnBand", "tnReady", "tnDigits"}) {
        const std::string radice = std::string("guide.shot.") + foto;
        elenco.push_back(voce(radice + ".label", {radice + ".caption"}));
    }
    elenco.push_back(
        pezzo(std::nullopt, std::nullopt,
              {par("guide.sec.tn.note.end"), par("guide.sec.tn.note.needs"), par("guide.sec.tn.ai")}));
    elenco.push_back(pezzo(featureShortcuts, "guide.disc.featureShortcuts.title",
                           {tas("guide.sc.tn.keys", "guide.sc.tn.title")}));
    elenco.push_back(pezzoVideo({GDVideo::tindro}));
    return elenco;
}

std::vector<Pezzo> parere() {
    return {
        pezzo(std::nullopt, std::nullopt,
              {pun("guide.feedback.tipo.idea"), pun("guide.feedback.tipo.parere"),
               pun("guide.feedback.tipo.difetto"), par("guide.feedback.parte.anonimo"),
               par("guide.feedback.parte.firmato")}),
        voce("guide.feedback.fondatore.titolo",
             {"guide.feedback.fondatore.testo", "guide.feedback.fondatore.qr"}),
        pezzo(std::nullopt, "guide.feedback.altre",
              {pun("guide.feedback.problema.titolo"), par("guide.feedback.problema.testo"),
               pun("guide.feedback.trustpilot.titolo"), par("guide.feedback.trustpilot.testo")}),
    };
}

Pezzo pezzoProblema(const GDProblem& problema) {
    Pezzo p = voce(problema.titleKey, problema.bodyKeys);
    p.ancora = problema.anchor;
    return p;
}

std::vector<Pezzo> problemi() {
    std::vector<Pezzo> elenco{
        pezzo("blackScreen", "guide.trouble.blackScreen.title",
              {par("guide.trouble.blackScreen.subtitle"), par("guide.trouble.blackScreen.cause"),
               par("guide.trouble.blackScreen.firewall"), par("guide.trouble.blackScreen.ports"),
               par("guide.trouble.blackScreen.antivirus"), par("guide.trouble.blackScreen.otherApps")}),
        pezzo(std::nullopt, "guide.trouble.stillBlack", {}),
    };
    for (const GDProblem& problema : GDProblem::permissions())
        elenco.push_back(pezzoProblema(problema));
    elenco.push_back(pezzo(std::nullopt, "guide.trouble.others", {}));
    for (const GDProblem& problema : GDProblem::all())
        elenco.push_back(pezzoProblema(problema));
    return elenco;
}

std::vector<Pezzo> scorciatoie() {
    std::vector<Pezzo> elenco{pezzo(std::nullopt, std::nullopt, {par("guide.sc.login")})};
    for (const char* radice :
         {"guide.sc.extend", "guide.sc.hud", "guide.sc.disconnect", "guide.ft.send", "guide.sc.resume",
          "guide.sc.detach", "guide.sc.mirror", "guide.sc.tn", "guide.sc.quit"}) {
        const std::string x = radice;
        std::vector<Riga> righe{tas(x + ".keys", x + ".title")};
        if (elenco.size() <= 3) righe.push_back(par(x + ".badge"));
        righe.push_back(par(x + ".body"));
        elenco.push_back(pezzo(std::nullopt, std::nullopt, std::move(righe)));
    }
    elenco.push_back(pezzo(std::nullopt, std::nullopt, {par("guide.sc.footnote")}));
    elenco.push_back(pezzoVideo({GDVideo::shortcuts}));
    return elenco;
}

std::vector<Pezzo> permessi() {
    std::vector<Riga> azzera;
    for (int n = 1; n <= 6; ++n)
        azzera.push_back(num(n, "tutorial.permissions.reset_step" + std::to_string(n)));
    azzera.push_back(par("tutorial.permissions.cache_note"));
    std::vector<Riga> terminale;
    for (int n = 1; n <= 6; ++n) {
        terminale.push_back(num(n, "tutorial.permissions.stuck_step" + std::to_string(n)));
        if (n == 3) terminale.push_back(par("guide.perm.terminal.command"));
    }
    terminale.push_back(par("tutorial.permissions.stuck_fallback"));
    return {
        pezzo(std::nullopt, std::nullopt,
              {pun("guide.perm.screen.name"), par("guide.perm.screen.purpose"), pun("guide.perm.ax.name"),
               par("guide.perm.ax.purpose"), pun("guide.perm.camera.name"), par("guide.perm.camera.purpose"),
               pun("guide.perm.mic.name"), par("guide.perm.mic.purpose"), par("guide.note.screenPrivacy"),
               par("guide.perm.localNetwork.note")}),
        pezzo(std::nullopt, "guide.sec.permissions.blocked", {}),
        pezzo("reset", "guide.perm.reset.title", std::move(azzera)),
        pezzo("tccBug", "guide.perm.tccBug.title", {par("tutorial.permissions.stuck_explanation")}),
        pezzo("terminal", "guide.perm.terminal.title", std::move(terminale)),
    };
}

std::vector<Pezzo> antivirus() {
    std::vector<Riga> passi;
    for (int n = 1; n <= 4; ++n)
        passi.push_back(num(n, "guide.sec.antivirus.s" + std::to_string(n)));
    return {
        pezzo(std::nullopt, std::nullopt, {par("guide.sec.antivirus.safe")}),
        // The firewall front ends a Linux desktop commonly runs, by their own names.
        pezzo(std::nullopt, "guide.sec.antivirus.common",
              {let("ufw / gufw"), let("firewalld / firewall-config"), let("nftables"), let("iptables"),
               let("OpenSnitch")}),
        pezzo(std::nullopt, "guide.sec.antivirus.howTo", std::move(passi)),
        voce("guide.sec.antivirus.macFirewall", {"guide.sec.antivirus.macFirewall.body"}),
    };
}

const std::vector<Pezzo>& fissi(GDSection sezione) {
    using Costruttore = std::vector<Pezzo> (*)();
    static const std::vector<std::vector<Pezzo>> elenchi = [] {
        const std::vector<std::pair<GDSection, Costruttore>> costruttori{
            {GDSection::firstConnection, primaConnessione},
            {GDSection::extendedDisplay, schermoEsteso},
            {GDSection::mirror, specchio},
            {GDSection::fileTransfer, trasferimento},
            {GDSection::control, controllo},
            {GDSection::assistants, assistenti},
            {GDSection::tindro, tindro},
            {GDSection::feedback, parere},
            {GDSection::permissions, permessi},
            {GDSection::antivirus, antivirus},
        };
        std::vector<std::vector<Pezzo>> tutti(gdSectionCount);
        for (const auto& [s, costruisci] : costruttori)
            tutti[static_cast<std::size_t>(s)] = costruisci();
        return tutti;
    }();
    return elenchi[static_cast<std::size_t>(sezione)];
}

std::string radice(GDSection sezione) {
    switch (sezione) {
    case GDSection::firstConnection:
        return "first";
    case GDSection::extendedDisplay:
        return "extended";
    case GDSection::mirror:
        return "mirror";
    case GDSection::fileTransfer:
        return "transfer";
    case GDSection::control:
        return "control";
    case GDSection::assistants:
        return "assistants";
    case GDSection::tindro:
        return "tn";
    case GDSection::feedback:
        return "feedback";
    case GDSection::problems:
        return "problems";
    case GDSection::shortcuts:
        return "shortcuts";
    case GDSection::permissions:
        return "permissions";
    case GDSection::antivirus:
        return "antivirus";
    }
    return {};
}

std::string unite(const std::vector<std::string>& parti, std::string_view separatore) {
    std::string testo;
    for (std::size_t i = 0; i < parti.size(); ++i) {
        if (i > 0) testo += separatore;
        testo += parti[i];
    }
    return testo;
}

nlohmann::json datiArgomenti(const std::vector<Argomento>& elenco) {
    auto dati = nlohmann::json::array();
    for (const auto& a : elenco)
        dati.push_back({{"topic", a.ancora}, {"title", a.titolo}});
    return dati;
}

nlohmann::json idSezioni() {
    auto ids = nlohmann::json::array();
    for (const auto& [id, s] : sezioni())
        ids.push_back(id);
    return ids;
}

std::string spazi() {
    return " \t\n\r\v\f";
}

std::string rifilata(const std::string& testo) {
    const auto inizio = testo.find_first_not_of(spazi());
    if (inizio == std::string::npos) return {};
    return testo.substr(inizio, testo.find_last_not_of(spazi()) - inizio + 1);
}

// The first `quanti` Unicode scalars of UTF-8 text.
std::string primiScalari(const std::string& testo, std::size_t quanti) {
    std::size_t visti = 0;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        if ((static_cast<unsigned char>(testo[i]) & 0xC0) == 0x80) continue;
        if (visti++ == quanti) return testo.substr(0, i);
    }
    return testo;
}

RispostaAttrezzo indice(const std::string& chiE, const L10n::Tables& bundle) {
    std::vector<std::string> righe{chiE, "", bundle.text("connettore.guida.indice")};
    auto elenco = nlohmann::json::array();
    for (const auto& [id, s] : sezioni()) {
        const auto voci = argomenti(s, bundle);
        std::string riga = "\u2022 " + id + " \u2014 " + titolo(s, bundle) + ": " + sottotitolo(s, bundle);
        if (!voci.empty()) {
            std::vector<std::string> titoli;
            for (const auto& a : voci)
                titoli.push_back(a.titolo);
            riga += "\n  " + bundle.format("connettore.guida.voci", {unite(titoli, " \u00B7 ")});
        }
        righe.push_back(std::move(riga));
        elenco.push_back({{"section", id},
                          {"title", titolo(s, bundle)},
                          {"summary", sottotitolo(s, bundle)},
                          {"topics", datiArgomenti(voci)}});
    }
    return {unite(righe, "\n"), {{"about", chiE}, {"sections", std::move(elenco)}}, false};
}

RispostaAttrezzo risposteDellaRicerca(const std::string& ricerca, std::optional<GDSection> filtro,
                                      const std::string& chiE, const Fonte& fonte) {
    constexpr std::size_t lunghezzaMassima = 200;
    const auto trovati = cerca(primiScalari(ricerca, lunghezzaMassima), filtro, limitePredefinito, fonte);
    const bool lockdown = !filtro && AttrezziOrvanto::parlaDiLockdown(ricerca);
    const bool chi = !filtro && AttrezziOrvanto::chiedeDelProduttore(ricerca);
    if (trovati.empty() && !lockdown && !chi)
        return {fonte.bundle->text("connettore.guida.niente"),
                {{"search", ricerca}, {"results", nlohmann::json::array()}, {"sections", idSezioni()}},
                false};

    std::vector<std::string> testi;
    auto risultati = nlohmann::json::array();
    if (lockdown) {
        testi.push_back(AttrezziOrvanto::notaLockdown());
        risultati.push_back({{"section", "lockdown"},
                             {"title", fonte.bundle->text("lockdown.info.title")},
                             {"text", testi.back()}});
    }
    if (chi) {
        testi.push_back(chiE);
        risultati.push_back({{"section", "about"}, {"title", "Orvanto"}, {"text", chiE}});
    }
    for (const auto& t : trovati) {
        testi.push_back(t.testo);
        nlohmann::json voce{{"section", idSezione(t.sezione)}, {"title", t.titolo}, {"text", t.testo}};
        if (t.ancora) voce["topic"] = *t.ancora;
        risultati.push_back(std::move(voce));
    }
    return {unite(testi, "\n\n"), {{"search", ricerca}, {"results", std::move(risultati)}}, false};
}

} // namespace

const L10n::Tables& bundlePredefinito() {
    return L10n::Tables::current();
}

const std::vector<std::pair<std::string, GDSection>>& sezioni() {
    static const std::vector<std::pair<std::string, GDSection>> tabella{
        {"first_connection", GDSection::firstConnection},
        {"extended_display", GDSection::extendedDisplay},
        {"mirror", GDSection::mirror},
        {"file_transfer", GDSection::fileTransfer},
        {"mouse_keyboard", GDSection::control},
        {"assistants", GDSection::assistants},
        {"tindro", GDSection::tindro},
        {"feedback", GDSection::feedback},
        {"problems", GDSection::problems},
        {"shortcuts", GDSection::shortcuts},
        {"permissions", GDSection::permissions},
        {"antivirus", GDSection::antivirus},
    };
    return tabella;
}

std::optional<GDSection> sezione(std::string_view id) {
    for (const auto& [nome, s] : sezioni())
        if (nome == id) return s;
    return std::nullopt;
}

std::string idSezione(GDSection sezione) {
    for (const auto& [nome, s] : sezioni())
        if (s == sezione) return nome;
    return {};
}

std::string testoSezione(GDSection sezione, const L10n::Tables& bundle, std::string_view suffisso) {
    return bundle.text("guide.sec." + radice(sezione) + std::string(suffisso));
}

std::string titolo(GDSection sezione, const L10n::Tables& bundle) {
    return testoSezione(sezione, bundle, ".title");
}

std::string sottotitolo(GDSection sezione, const L10n::Tables& bundle) {
    return testoSezione(sezione, bundle, ".subtitle");
}

std::vector<Pezzo> pezzi(GDSection sezione) {
    if (sezione == GDSection::problems) return problemi();
    if (sezione == GDSection::shortcuts) return scorciatoie();
    return fissi(sezione);
}

std::string testoRiga(const Riga& riga, const L10n::Tables& bundle) {
    struct Rendi {
        const L10n::Tables& b;
        std::string operator()(const Paragrafo& r) const { return b.text(r.chiave); }
        std::string operator()(const Punto& r) const { return "\u2022 " + b.text(r.chiave); }
        std::string operator()(const Numero& r) const {
            return std::to_string(r.numero) + ". " + b.text(r.chiave);
        }
        std::string operator()(const Tasti& r) const {
            return b.text(r.tasti) + " \u2014 " + b.text(r.testo);
        }
        std::string operator()(const Letterale& r) const { return "\u2022 " + r.testo; }
        std::string operator()(const Video& r) const {
            return "\u2022 " + b.text(r.video.titleKey()) + " (" + std::string(r.video.duration()) +
                   "): " + r.video.shortURL();
        }
    };
    return std::visit(Rendi{bundle}, riga);
}

std::string testoPezzo(const Pezzo& pezzo, const L10n::Tables& bundle) {
    std::vector<std::string> righe;
    if (pezzo.titolo)
        righe.push_back(std::string(static_cast<std::size_t>(pezzo.livello), '#') + " " +
                        bundle.text(*pezzo.titolo));
    for (const Riga& riga : pezzo.righe)
        righe.push_back(testoRiga(riga, bundle));
    return unite(righe, "\n");
}

std::string testo(GDSection sezione, const L10n::Tables& bundle) {
    std::vector<std::string> parti{"# " + titolo(sezione, bundle), sottotitolo(sezione, bundle)};
    for (const Pezzo& p : pezzi(sezione))
        parti.push_back(testoPezzo(p, bundle));
    return unite(parti, "\n\n");
}

std::vector<Argomento> argomenti(GDSection sezione, const L10n::Tables& bundle) {
    std::vector<Argomento> elenco;
    for (const Pezzo& p : pezzi(sezione))
        if (p.ancora && p.titolo) elenco.push_back({*p.ancora, bundle.text(*p.titolo)});
    return elenco;
}

RispostaAttrezzo leggiGuida(const nlohmann::json& argomenti, const std::string& chiE, const Fonte& fonte) {
    const L10n::Tables& bundle = *fonte.bundle;
    std::optional<GDSection> filtro;
    if (argomenti.is_object() && argomenti.contains("section")) {
        const auto& valore = argomenti["section"];
        if (valore.is_string()) filtro = sezione(valore.get<std::string>());
        if (!filtro) {
            std::vector<std::string> ids;
            for (const auto& [id, s] : sezioni())
                ids.push_back(id);
            return {bundle.format("connettore.guida.sezione.sconosciuta", {unite(ids, ", ")}),
                    {{"error", "unknown_section"}, {"sections", idSezioni()}},
                    true};
        }
    }
    std::string ricerca;
    if (argomenti.is_object() && argomenti.contains("search") && argomenti["search"].is_string())
        ricerca = rifilata(argomenti["search"].get<std::string>());

    if (!ricerca.empty()) return risposteDellaRicerca(ricerca, filtro, chiE, fonte);
    if (!filtro) return indice(chiE, bundle);
    const std::string intero = testo(*filtro, bundle);
    return {intero,
            {{"section", idSezione(*filtro)},
             {"title", titolo(*filtro, bundle)},
             {"text", intero},
             {"topics", datiArgomenti(GuidaPerAssistenti::argomenti(*filtro, bundle))}},
            false};
}

std::vector<GDSearchIndex::Voce> vociDellIndice(const L10n::Tables& bundle) {
    std::vector<GDSearchIndex::Voce> voci;
    for (const auto& [id, s] : sezioni()) {
        voci.push_back({s, std::nullopt, titolo(s, bundle), sottotitolo(s, bundle)});
        for (const Pezzo& p : pezzi(s)) {
            if (!p.ancora || !p.titolo) continue;
            std::vector<std::string> righe;
            for (const Riga& riga : p.righe)
                righe.push_back(testoRiga(riga, bundle));
            voci.push_back({s, p.ancora, bundle.text(*p.titolo), unite(righe, "\n")});
        }
    }
    return voci;
}

} // namespace orvanto::GuidaPerAssistenti

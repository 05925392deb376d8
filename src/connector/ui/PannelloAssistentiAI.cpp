// The assistants section: the connector's switch, the AI clients and the
// summary of the permissions.

#include "connector/ui/PannelloAssistenti.hpp"

#include "connector/Assistenti.hpp"
#include "connector/AzioniAssistenti.hpp"
#include "connector/Comandi.hpp"
#include "connector/ui/VistePannello.hpp"
#include "foundation/L10n.hpp"
#include "foundation/Testo.hpp"
#include "foundation/Lockdown.hpp"
#include "foundation/ui/Interruttore.hpp"
#include "foundation/ui/Tinta.hpp"
#include "platform/dispatch/GlobalQueue.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvanto {

namespace {

enum Cliente : int { claude = 0, codex = 1, claudeCode = 2 };

// The names in messages, by client: fixed texts, not localised.
constexpr std::array<std::string_view, 3> nomiClienti{"Claude", "ChatGPT", "Claude Code"};

std::string nome(int cliente) { return std::string(nomiClienti.at(static_cast<std::size_t>(cliente))); }

StatoCollegamento stato(int cliente, const std::filesystem::path& casa) {
    const auto attrezzo = Collegamenti::percorsoAttrezzo();
    switch (cliente) {
    case claude: return Collegamenti::statoClaude(casa, attrezzo);
    case codex: return Collegamenti::statoCodex(casa, attrezzo);
    default: return Collegamenti::statoClaudeCode(casa, attrezzo);
    }
}

} // namespace

void PannelloAssistenti::sezioneAI(QVBoxLayout& pila) {
    spiegazione("connettore.ai.intro", pila);
    auto* scatola = new Riquadro;
    interruttoreAI_->setAccessibleName(qtesto(L10n::text("connettore.ai.interruttore")));
    scatola->aggiungi(riga(new Icona("sparkles", ColoriIcona::indaco), L10n::text("connettore.ai.interruttore"),
                           statoAI_, {interruttoreAI_}));
    connect(interruttoreAI_, &QAbstractButton::clicked, this,
            [this] { Assistenti::condiviso().acceso(interruttoreAI_->isChecked()); });
    aggiungi(scatola, pila, 14);

    titoloSezione("connettore.ai.collegamenti", pila);
    clienti_->setAccessibleName(qtesto(L10n::text("connettore.ai.collegamenti")));
    pila.addWidget(clienti_);

    titoloSezione("connettore.scheda.permessi", pila);
    auto* permessi = new Riquadro;
    auto* gestisci = pulsante("connettore.ai.permessi.gestisci", false);
    connect(gestisci, &QPushButton::clicked, this, [this] { mostraSezione("permessi"); });
    permessi->aggiungi(riga(new Icona("hand.raised.fill", ColoriIcona::arancione),
                            L10n::text("connettore.ai.vai.permessi"), riassuntoPermessi_, {gestisci}));
    pila.addWidget(permessi);

    auto* linea = new QFrame;
    linea->setFrameShape(QFrame::HLine);
    linea->setFrameShadow(QFrame::Plain);
    Tinta::testo(linea, Colori::separatore);
    aggiungi(linea, pila, 22);
}

void PannelloAssistenti::aggiornaAI(bool lockdown) {
    auto& assistenti = Assistenti::condiviso();
    auto& azioni = AzioniAssistenti::condiviso();
    const bool acceso = assistenti.acceso();
    interruttoreAI_->setChecked(acceso);
    if (acceso && assistenti.guasto())
        statoAI_->setText(qtesto(L10n::format("connettore.ai.stato.guasto", {Testo::perMostrare(*assistenti.guasto())})));
    else
        statoAI_->setText(qtesto(L10n::text(!acceso    ? "connettore.ai.stato.spento"
                                        : lockdown ? "connettore.ai.stato.lockdown"
                                                   : "connettore.ai.stato.acceso")));

    const auto consentite = azioni.azioniConsentite().size();
    if (lockdown)
        riassuntoPermessi_->setText(qtesto(L10n::text("connettore.ai.permessi.lockdown")));
    else if (azioni.automatico())
        riassuntoPermessi_->setText(qtesto(L10n::text("connettore.ai.permessi.auto")));
    else if (consentite == 1)
        riassuntoPermessi_->setText(qtesto(L10n::text("connettore.ai.permessi.uno")));
    else if (consentite > 1)
        riassuntoPermessi_->setText(qtesto(L10n::format("connettore.ai.permessi.alcuni", {consentite})));
    else
        riassuntoPermessi_->setText(qtesto(L10n::text("connettore.ai.permessi.nessuno")));
}

void PannelloAssistenti::aggiornaClienti() {
    clienti_->svuota();
    const auto rigaCliente = [this](int cliente, Icona* icona, StatoCollegamento stato, TestoACapo* nota,
                                    std::string_view titoloSi) {
        auto* pillola = new Pillola;
        switch (stato) {
        case StatoCollegamento::no: break;
        case StatoCollegamento::si: pillola->mostra(L10n::text("connettore.ai.collegato"), Colori::verde); break;
        case StatoCollegamento::daAggiornare:
            pillola->mostra(L10n::text("connettore.ai.da.aggiornare"), Colori::arancione);
            break;
        case StatoCollegamento::altro: pillola->mostra(L10n::text("connettore.ai.altro"), Colori::arancione); break;
        }
        auto* scelta = pulsante(stato == StatoCollegamento::si             ? titoloSi
                                : stato == StatoCollegamento::daAggiornare ? "connettore.ai.aggiorna"
                                                                           : "connettore.ai.collega",
                                false);
        scelta->setAccessibleName(scelta->text() + QStringLiteral(": ") + qtesto(nome(cliente)));
        scelta->setEnabled(stato != StatoCollegamento::altro);
        connect(scelta, &QPushButton::clicked, this, [this, cliente, scelta] { clienteScelto(cliente, scelta); });
        clienti_->aggiungi(riga(icona, nome(cliente), nota, {pillola, scelta}));
    };

    bool trovato = false;
    if (const auto voce = Collegamenti::claudePresente()) {
        trovato = true;
        const auto s = stato(claude, casa_);
        rigaCliente(claude, Icona::app(voce, "sparkle"), s,
                    s == StatoCollegamento::no
                        ? new TestoACapo(L10n::text("connettore.ai.nota.claude"), Colori::etichettaSecondaria)
                        : nullptr,
                    "connettore.ai.come.togliere");
    }
    if (Collegamenti::codexPresente(casa_)) {
        trovato = true;
        rigaCliente(codex, Icona::app(Collegamenti::appCodex(), "bubble.left.fill"), stato(codex, casa_), nullptr,
                    "connettore.ai.scollega");
    }
    if (Collegamenti::trovaClaudeCode(casa_)) {
        trovato = true;
        rigaCliente(claudeCode, new Icona("terminal.fill", ColoriIcona::nero), stato(claudeCode, casa_), nullptr,
                    "connettore.ai.scollega");
    }
    if (!trovato)
        clienti_->aggiungi(riga(new Icona("questionmark", ColoriIcona::grigio), L10n::text("connettore.ai.nessuno"),
                                nullptr, {}));
    auto* copia = pulsante("connettore.ai.copia", false);
    connect(copia, &QPushButton::clicked, this, [this] { copiaConfigurazione(); });
    clienti_->aggiungi(riga(new Icona("puzzlepiece.extension.fill", ColoriIcona::grigio),
                            L10n::text("connettore.ai.altri"), nullptr, {copia}));
}

void PannelloAssistenti::clienteScelto(int cliente, QPushButton* scelta) {
    if (cliente == claude) {
        if (stato(claude, casa_) == StatoCollegamento::si) {
            avviso(L10n::text("connettore.ai.come.togliere.titolo"), L10n::text("connettore.ai.come.togliere.claude"));
            return;
        }
        const QString titolo = qtesto(L10n::text("connettore.ai.claude.prima.titolo"));
        auto* foglio = new QMessageBox(QMessageBox::NoIcon, titolo, titolo, QMessageBox::NoButton, this);
        foglio->setTextFormat(Qt::PlainText);
        foglio->setInformativeText(qtesto(L10n::text("connettore.ai.claude.prima.testo")));
        foglio->setAccessibleName(titolo);
        auto* continua =
            foglio->addButton(qtesto(L10n::text("connettore.ai.claude.prima.continua")), QMessageBox::AcceptRole);
        foglio->addButton(qtesto(L10n::text("connettore.annulla")), QMessageBox::RejectRole);
        foglio->setAttribute(Qt::WA_DeleteOnClose);
        foglio->setWindowModality(Qt::WindowModal);
        connect(foglio, &QMessageBox::finished, this, [this, foglio, continua] {
            if (foglio->clickedButton() != continua) return;
            Assistenti::condiviso().acceso(true);
            if (!Collegamenti::installaClaude())
                avviso(L10n::text("connettore.ai.errore.titolo"), L10n::text("connettore.ai.errore.claude"));
        });
        foglio->open();
        return;
    }
    if (cliente != codex && cliente != claudeCode) return;
    const bool gia = stato(cliente, casa_) == StatoCollegamento::si;
    if (!gia) Assistenti::condiviso().acceso(true);
    scelta->setEnabled(false);
    QPointer<PannelloAssistenti> io(this);
    const bool partito = GlobalQueue::async("orvanto.assistenti.cliente", [io, cliente, gia, casa = casa_] {
        const auto attrezzo = Collegamenti::percorsoAttrezzo();
        const Collegamenti::Esito esito =
            cliente == codex ? (gia ? Collegamenti::togliCodex(casa) : Collegamenti::installaCodex(casa, attrezzo))
                             : (gia ? Collegamenti::togliClaudeCode(casa)
                                    : Collegamenti::installaClaudeCode(casa, attrezzo));
        QMetaObject::invokeMethod(
            qApp,
            [io, cliente, gia, esito] {
                if (io) io->esitoCliente(cliente, gia, esito);
            },
            Qt::QueuedConnection);
    });
    // No thread: the rows come back as they were, the button usable again.
    if (!partito) aggiornaClienti();
}

void PannelloAssistenti::esitoCliente(int cliente, bool gia, const Collegamenti::Esito& esito) {
    if (esito) {
        using Caso = Collegamenti::Guasto::Caso;
        const std::string testo = esito->caso == Caso::scrittura ? L10n::format("connettore.ai.errore.scrittura",
                                                                                {Testo::perMostrare(esito->testo)})
                                  : esito->caso == Caso::comando
                                      ? L10n::format("connettore.ai.errore.comando", {Testo::perMostrare(esito->testo)})
                                  : esito->caso == Caso::formatoSconosciuto ? L10n::text("connettore.ai.errore.formato")
                                                                            : L10n::text("connettore.ai.errore.altri");
        avviso(L10n::text("connettore.ai.errore.titolo"), testo);
    } else {
        Comandi::condiviso().registra(
            Frase(gia ? "connettore.registro.scollegato" : "connettore.registro.collegato", {nome(cliente)}), true);
        if (!gia)
            avviso(L10n::format("connettore.ai.fatto.titolo", {nome(cliente)}),
                   L10n::format("connettore.ai.fatto.riapri", {nome(cliente)}));
    }
    aggiornaClienti();
}

void PannelloAssistenti::copiaConfigurazione() {
    QGuiApplication::clipboard()->setText(qtesto(Collegamenti::configurazioneJSON(Collegamenti::percorsoAttrezzo())));
    Assistenti::condiviso().acceso(true);
    avviso(L10n::text("connettore.ai.copiata.titolo"), L10n::text("connettore.ai.copiata.testo"));
}

} // namespace orvanto

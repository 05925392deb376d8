#include "edition/ui/PreparaChiavetta.hpp"

#include "edition/Chiavette.hpp"
#include "edition/MostraCartella.hpp"
#include "foundation/L10n.hpp"
#include "platform/dispatch/GlobalQueue.hpp"
#include "platform/log/Log.hpp"
#include "platform/session/BusConnection.hpp"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <memory>

namespace orvanto {
namespace {

QString testoQt(const std::string& testo) {
    return QString::fromStdString(testo);
}

std::string byte(std::int64_t quanti) {
    return QLocale().formattedDataSize(quanti, 1, QLocale::DataSizeTraditionalFormat).toStdString();
}

std::string nomeMostrato(const TindroExporter::Chiavetta& chiavetta) {
    if (chiavetta.spazioLibero <= 0) return chiavetta.nome;
    return L10n::format("tn.scelta.libero", {chiavetta.nome, byte(chiavetta.spazioLibero)});
}

// An alert of the flows, open until the user closes it; its texts plain.
QMessageBox* avvisoAperto(QMessageBox::Icon icona, const std::string& titolo, const std::string& testo) {
    auto* box = new QMessageBox(icona, testoQt(titolo), testoQt(titolo), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(testoQt(testo));
    box->setAccessibleName(box->windowTitle());
    box->setAccessibleDescription(testoQt(testo));
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setAccessibleName(ok->text());
    box->open();
    return box;
}

// Hands `fatto` to the main queue, for the flow if it still runs.
void alPrincipale(QPointer<PreparaChiavetta> flusso, std::function<void()> fatto) {
    QMetaObject::invokeMethod(
        qApp,
        [flusso, fatto = std::move(fatto)] {
            if (flusso) fatto();
        },
        Qt::QueuedConnection);
}

} // namespace

PreparaChiavetta::Ambiente PreparaChiavetta::Ambiente::vero() {
    Ambiente a;
    a.trovaPacchetto = TindroExporter::trovaPacchetto;
    a.elencaChiavette = TindroExporter::elencaChiavette;
    a.copiaSu = [](const std::filesystem::path& pacchetto, const TindroExporter::Chiavetta& chiavetta,
                   std::stop_token fermo) {
        return TindroExporter::copiaSu(pacchetto, chiavetta, std::move(fermo));
    };
    a.espelli = [](const std::filesystem::path& punto) {
        return Chiavette(BusConnection::system()).espelli(punto);
    };
    return a;
}

PreparaChiavetta::PreparaChiavetta(Ambiente ambiente) : QObject(qApp), ambiente_(std::move(ambiente)) {}

PreparaChiavetta* PreparaChiavetta::avvia(Ambiente ambiente) {
    auto* flusso = new PreparaChiavetta(std::move(ambiente));
    const auto pacchetto =
        flusso->ambiente_.trovaPacchetto ? flusso->ambiente_.trovaPacchetto() : std::nullopt;
    if (!pacchetto) {
        flusso->avviso(L10n::text("export.error.bundle_missing.title"),
                       L10n::text("export.error.bundle_missing.message"), [flusso] { flusso->fine(); });
        return flusso;
    }
    flusso->pacchetto_ = *pacchetto;
    flusso->scegli();
    return flusso;
}

void PreparaChiavetta::scegli() {
    const auto chiavette =
        ambiente_.elencaChiavette ? ambiente_.elencaChiavette() : std::vector<TindroExporter::Chiavetta>{};
    if (chiavette.empty()) {
        avviso(L10n::text("tn.nessuna.titolo"), L10n::text("tn.nessuna.testo"), [this] { fine(); });
        return;
    }
    auto* dialogo = new QDialog;
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    dialogo->setWindowTitle(testoQt(L10n::text("tn.scelta.titolo")));
    dialogo->setAccessibleName(dialogo->windowTitle());
    auto* colonna = new QVBoxLayout(dialogo);
    auto* testo = new QLabel(testoQt(L10n::text("tn.scelta.testo")));
    testo->setTextFormat(Qt::PlainText);
    colonna->addWidget(testo);
    auto* elenco = new QListWidget;
    elenco->setAccessibleName(testoQt(L10n::text("tn.scelta.elenco")));
    for (const auto& chiavetta : chiavette)
        elenco->addItem(testoQt(nomeMostrato(chiavetta)));
    elenco->setCurrentRow(0);
    colonna->addWidget(elenco);
    auto* pulsanti = new QDialogButtonBox;
    QPushButton* copiaPulsante =
        pulsanti->addButton(testoQt(L10n::text("tn.scelta.copia")), QDialogButtonBox::AcceptRole);
    copiaPulsante->setAccessibleName(copiaPulsante->text());
    copiaPulsante->setDefault(true);
    QPushButton* annulla =
        pulsanti->addButton(testoQt(L10n::text("common.button.cancel")), QDialogButtonBox::RejectRole);
    annulla->setAccessibleName(annulla->text());
    colonna->addWidget(pulsanti);
    connect(pulsanti, &QDialogButtonBox::accepted, dialogo, &QDialog::accept);
    connect(pulsanti, &QDialogButtonBox::rejected, dialogo, &QDialog::reject);
    connect(elenco, &QListWidget::itemDoubleClicked, dialogo, &QDialog::accept);
    connect(dialogo, &QDialog::finished, this, [this, elenco, chiavette](int esito) {
        const int riga = elenco->currentRow();
        if (esito != QDialog::Accepted || riga < 0 || riga >= static_cast<int>(chiavette.size()))
            return fine();
        copia(chiavette[static_cast<std::size_t>(riga)]);
    });
    dialogo->open();
}

void PreparaChiavetta::copia(const TindroExporter::Chiavetta& chiavetta) {
    scelta_ = chiavetta;
    const std::int64_t serve = TindroExporter::dimensione(pacchetto_);
    if (chiavetta.spazioLibero > 0 && chiavetta.spazioLibero < serve) {
        avviso(L10n::text("tn.spazio.titolo"),
               L10n::format("tn.spazio.testo", {chiavetta.nome, byte(serve), byte(chiavetta.spazioLibero)}),
               [this] { fine(); });
        return;
    }
    QPointer<PreparaChiavetta> io(this);
    const bool partita = lavora(L10n::format("tn.copia.in_corso", {chiavetta.nome}),
                                [io, copiaSu = ambiente_.copiaSu, pacchetto = pacchetto_,
                                 chiavetta](std::stop_token fermo) -> std::function<void()> {
                                    auto errore = copiaSu(pacchetto, chiavetta, std::move(fermo));
                                    return [io, errore] { io->copiaFinita(errore); };
                                });
    if (!partita) copiaFinita(erroreCopia(ECANCELED, chiavetta.url));
}

void PreparaChiavetta::copiaFinita(const std::optional<TindroExporter::Errore>& errore) {
    if (nota_) nota_->close();
    if (errore) {
        avviso(L10n::text("tn.copia.errore.titolo"),
               L10n::format("tn.copia.errore.testo", {scelta_.nome, errore->descrizione}),
               [this] { fine(); });
        return;
    }
    Log::line("Tindro", "Tindro copiato su " + scelta_.url.string());
    const auto opzioni = opzioniMontaggio(scelta_.url, ambiente_.mountinfo);
    if (opzioni && !opzioni->tieneEsecuzione) {
        avviso(L10n::text("tn.esecuzione.titolo"), L10n::format("tn.esecuzione.testo", {scelta_.nome}),
               [this] { offriEspulsione(); });
        return;
    }
    offriEspulsione();
}

void PreparaChiavetta::offriEspulsione() {
    auto* domanda =
        new QMessageBox(QMessageBox::Question, testoQt(L10n::format("tn.espelli.titolo", {scelta_.nome})),
                        testoQt(L10n::format("tn.espelli.titolo", {scelta_.nome})));
    domanda->setAttribute(Qt::WA_DeleteOnClose);
    domanda->setTextFormat(Qt::PlainText);
    domanda->setInformativeText(testoQt(L10n::text("tn.espelli.testo")));
    domanda->setAccessibleName(domanda->windowTitle());
    QPushButton* espelli =
        domanda->addButton(testoQt(L10n::text("tn.espelli.pulsante")), QMessageBox::AcceptRole);
    espelli->setAccessibleName(espelli->text());
    QPushButton* dopo = domanda->addButton(testoQt(L10n::text("tn.espelli.dopo")), QMessageBox::RejectRole);
    dopo->setAccessibleName(dopo->text());
    domanda->setDefaultButton(espelli);
    domanda->setEscapeButton(dopo);
    connect(domanda, &QMessageBox::finished, this, [this, domanda, espelli] {
        if (domanda->clickedButton() != espelli) return fine();
        QPointer<PreparaChiavetta> io(this);
        const bool partita = lavora(L10n::text("tn.espelli.in_corso"),
                                    [io, espelliChiavetta = ambiente_.espelli,
                                     punto = scelta_.url](std::stop_token) -> std::function<void()> {
                                        auto errore = espelliChiavetta(punto);
                                        return [io, errore] { io->espulsioneFinita(errore); };
                                    });
        if (!partita) espulsioneFinita(std::string(std::strerror(ECANCELED)));
    });
    domanda->open();
}

void PreparaChiavetta::espulsioneFinita(const std::optional<std::string>& errore) {
    if (nota_) nota_->close();
    if (errore) {
        Log::line("Tindro", "Non riesco a espellere la chiavetta: " + *errore);
        avviso(L10n::text("tn.espelli.errore.titolo"), *errore, [this] { fine(); });
        return;
    }
    avviso(
        L10n::format("tn.espelli.fatto.titolo", {scelta_.nome}), L10n::text("tn.espelli.fatto.testo"),
        [this] { fine(); }, false);
}

void PreparaChiavetta::avviso(const std::string& titolo, const std::string& testo, std::function<void()> poi,
                              bool problema) {
    QMessageBox* box =
        avvisoAperto(problema ? QMessageBox::Warning : QMessageBox::Information, titolo, testo);
    if (poi) connect(box, &QMessageBox::finished, this, [poi = std::move(poi)] { poi(); });
}

bool PreparaChiavetta::lavora(const std::string& nota,
                              std::function<std::function<void()>(std::stop_token)> lavoro) {
    auto* attesa = new QProgressDialog(testoQt(nota), {}, 0, 0);
    attesa->setAttribute(Qt::WA_DeleteOnClose);
    attesa->setWindowTitle(testoQt(L10n::text("tn.scelta.titolo")));
    attesa->setAccessibleName(testoQt(nota));
    attesa->setCancelButton(nullptr);
    attesa->setMinimumDuration(0);
    nota_ = attesa;
    attesa->open();
    QPointer<PreparaChiavetta> io(this);
    auto fermo = std::make_shared<std::stop_source>();
    const bool partita = GlobalQueue::async("orvanto.tindro", [io, fermo, lavoro = std::move(lavoro)] {
        // The application quitting ends a copy at its next file.
        GlobalQueue::Interruption interruzione([fermo] { fermo->request_stop(); });
        alPrincipale(io, lavoro(fermo->get_token()));
    });
    if (!partita) attesa->close();
    return partita;
}

void PreparaChiavetta::fine() {
    deleteLater();
}

void esportaTindro(const std::function<std::optional<std::filesystem::path>()>& trovaPacchetto) {
    const auto pacchetto = trovaPacchetto ? trovaPacchetto() : std::nullopt;
    if (!pacchetto) {
        avvisoAperto(QMessageBox::Warning, L10n::text("export.error.bundle_missing.title"),
                     L10n::text("export.error.bundle_missing.message"));
        return;
    }
    // The file manager may take a while to answer: not on the main queue.
    GlobalQueue::async("orvanto.tindro.mostra",
                       [cartella = *pacchetto] { mostraCartella(cartella, *BusConnection::session()); });
}

} // namespace orvanto

#include "guide/ui/GDFinestraGuida.hpp"

#include "foundation/ui/Caratteri.hpp"
#include "foundation/ui/Disponibilita.hpp"
#include "guide/GDAvvio.hpp"
#include "guide/GDSearchIndex.hpp"
#include "guide/ui/GDActionProxy.hpp"
#include "guide/ui/GDFont.hpp"
#include "guide/ui/GDPagina.hpp"
#include "guide/ui/GDSeparatore.hpp"
#include "guide/ui/GDTesti.hpp"
#include "guide/ui/GDViste.hpp"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>

namespace orvanto {
namespace {

constexpr int ruoloSezione = Qt::UserRole;
constexpr int ruoloAncora = Qt::UserRole + 1;

std::vector<GDArgomento> argomentiDi(GDSection sezione) {
    return GDCollegamenti::argomenti ? GDCollegamenti::argomenti(sezione) : std::vector<GDArgomento>{};
}

void esegui(const std::function<void()>& azione) {
    if (azione) azione();
}

QPushButton* pulsante(const QString& titolo) {
    auto* p = new QPushButton(titolo);
    p->setAccessibleName(titolo);
    return p;
}

} // namespace

GDFinestraGuida::GDFinestraGuida(QWidget* parent) : QWidget(parent) {
    setWindowTitle(L("mainmenu.tutorial"));
    resize(880, 640);
    auto* colonna = new QVBoxLayout(this);
    colonna->setContentsMargins(0, 0, 0, 0);
    colonna->setSpacing(0);
    modi_ = new QStackedWidget;
    modi_->addWidget(costruisciManuale());
    modi_->addWidget(costruisciMago());
    colonna->addWidget(modi_, 1);
    colonna->addWidget(new GDSeparatore);
    colonna->addWidget(costruisciPiede());
}

QWidget* GDFinestraGuida::costruisciManuale() {
    auto* manuale = new QWidget;
    auto* riga = new QHBoxLayout(manuale);
    riga->setContentsMargins(0, 0, 0, 0);
    riga->setSpacing(0);

    auto* lato = new QWidget;
    lato->setFixedWidth(230);
    auto* colonnaLato = new QVBoxLayout(lato);
    colonnaLato->setContentsMargins(12, 12, 8, 12);
    ricerca_ = new QLineEdit;
    ricerca_->setPlaceholderText(L("guide.window.search"));
    ricerca_->setAccessibleName(L("guide.window.search"));
    connect(ricerca_, &QLineEdit::textChanged, this, [this](const QString& testo) { cerca(testo); });
    colonnaLato->addWidget(ricerca_);
    sezioni_ = new QListWidget;
    sezioni_->setAccessibleName(L("guide.window.sections"));
    sezioni_->setFrameShape(QFrame::NoFrame);
    for (int i = 0; i < gdSectionCount; ++i) {
        auto* voce = new QListWidgetItem(L(gdSectionTitleKey(static_cast<GDSection>(i))), sezioni_);
        voce->setData(ruoloSezione, i);
    }
    connect(sezioni_, &QListWidget::currentRowChanged, this, [this](int riga) {
        if (riga >= 0) mostraManuale(static_cast<GDSection>(riga), std::nullopt);
    });
    colonnaLato->addWidget(sezioni_, 1);
    riga->addWidget(lato);

    pagine_ = new QStackedWidget;
    vistaRisultati_ = new QWidget;
    auto* colonnaRisultati = new QVBoxLayout(vistaRisultati_);
    colonnaRisultati->setContentsMargins(24, 20, 24, 20);
    colonnaRisultati->addWidget(
        gdLabel(L("guide.window.results"), GDFont::regular13(), GDColor::secondaryLabel, false));
    risultati_ = new QListWidget;
    risultati_->setAccessibleName(L("guide.window.results"));
    const auto apri = [this](QListWidgetItem* voce) {
        const auto sezione = static_cast<GDSection>(voce->data(ruoloSezione).toInt());
        const QString ancora = voce->data(ruoloAncora).toString();
        ricerca_->clear();
        mostraManuale(sezione, ancora.isEmpty() ? std::nullopt : std::optional(ancora.toStdString()));
    };
    connect(risultati_, &QListWidget::itemClicked, this, apri);
    connect(risultati_, &QListWidget::itemActivated, this, apri);
    colonnaRisultati->addWidget(risultati_, 1);
    nessunRisultato_ = gdLabel(L("guide.window.noresults"), GDFont::regular13(), GDColor::secondaryLabel, true);
    colonnaRisultati->addWidget(nessunRisultato_);
    pagine_->addWidget(vistaRisultati_);
    riga->addWidget(pagine_, 1);
    return manuale;
}

QWidget* GDFinestraGuida::costruisciMago() {
    auto* mago = new QWidget;
    auto* colonna = new QVBoxLayout(mago);
    colonna->setContentsMargins(32, 20, 32, 12);
    colonna->setSpacing(10);
    colonna->addWidget(gdLabel(L(gdSectionTitleKey(GDSection::firstConnection)),
                               Caratteri::sistema(20, QFont::Bold), GDColor::label, true));
    numeroPasso_ = gdLabel({}, GDFont::regular12(), GDColor::secondaryLabel, false);
    colonna->addWidget(numeroPasso_);
    vistaPasso_ = new QScrollArea;
    vistaPasso_->setWidgetResizable(true);
    vistaPasso_->setFrameShape(QFrame::NoFrame);
    vistaPasso_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    colonna->addWidget(vistaPasso_, 1);
    passi_ = argomentiDi(GDSection::firstConnection);
    std::erase_if(passi_, [](const GDArgomento& a) { return !a.titolo; });
    return mago;
}

QWidget* GDFinestraGuida::costruisciPiede() {
    auto* piede = new QWidget;
    auto* riga = new QHBoxLayout(piede);
    riga->setContentsMargins(12, 8, 12, 8);
    auto* diagnostica = pulsante(L("guide.window.diagnostics"));
    GDActionProxy::collega(*diagnostica, [] { esegui(GDCollegamenti::diagnostica); });
    riga->addWidget(diagnostica);
    riga->addStretch(1);
    indietro_ = pulsante(L("guide.wizard.back"));
    avanti_ = pulsante(L("guide.wizard.next"));
    fine_ = pulsante(L("guide.wizard.done"));
    GDActionProxy::collega(*indietro_, [this] {
        --passo_;
        aggiornaMago();
    });
    GDActionProxy::collega(*avanti_, [this] {
        ++passo_;
        aggiornaMago();
    });
    GDActionProxy::collega(*fine_, [this] { mostraManuale(GDSection::firstConnection, std::nullopt); });
    for (QPushButton* p : {indietro_, avanti_, fine_}) {
        p->setVisible(false);
        riga->addWidget(p);
    }
    return piede;
}

GDPagina& GDFinestraGuida::pagina(GDSection sezione) {
    GDPagina*& fatta = fatte_[static_cast<std::size_t>(sezione)];
    if (fatta) return *fatta;
    fatta = new GDPagina(sezione, argomentiDi(sezione));
    if (sezione == GDSection::assistants) {
        auto* apri = pulsante(L("guide.window.assistants"));
        GDActionProxy::collega(*apri, [] { esegui(GDCollegamenti::assistenti); });
        // Without a window to open, the button says that it is not built yet.
        Disponibilita::segna(*apri, static_cast<bool>(GDCollegamenti::assistenti));
        fatta->aggiungi(gdHStack({apri}, 0, Qt::AlignLeft));
    }
    if (sezione == GDSection::feedback && GDCollegamenti::feedback)
        if (QWidget* vista = GDCollegamenti::feedback()) fatta->aggiungi(vista);
    pagine_->addWidget(fatta);
    return *fatta;
}

void GDFinestraGuida::mostraManuale(GDSection sezione, const std::optional<std::string>& ancora) {
    sezione_ = sezione;
    for (QPushButton* p : {indietro_, avanti_, fine_})
        p->setVisible(false);
    modi_->setCurrentIndex(0);
    if (!ricerca_->text().isEmpty()) ricerca_->clear();
    {
        const QSignalBlocker fermo(sezioni_);
        sezioni_->setCurrentRow(static_cast<int>(sezione));
    }
    GDPagina& scelta = pagina(sezione);
    pagine_->setCurrentWidget(&scelta);
    scelta.scorriA(ancora);
}

void GDFinestraGuida::mostraMago(int passo) {
    magoAperto_ = true;
    passo_ = passo;
    modi_->setCurrentIndex(1);
    for (QPushButton* p : {indietro_, avanti_, fine_})
        p->setVisible(true);
    aggiornaMago();
}

void GDFinestraGuida::aggiornaMago() {
    const int passi = static_cast<int>(passi_.size());
    passo_ = std::clamp(passo_, 0, std::max(0, passi - 1));
    numeroPasso_->setText(passi ? Lf("guide.wizard.step", {std::to_string(passo_ + 1), std::to_string(passi)})
                                : QString());
    auto* contenuto = new QWidget;
    auto* colonna = new QVBoxLayout(contenuto);
    colonna->setContentsMargins(0, 0, 0, 0);
    if (passi) colonna->addWidget(GDPagina::argomento(passi_[static_cast<std::size_t>(passo_)]));
    colonna->addStretch(1);
    vistaPasso_->setWidget(contenuto);
    indietro_->setEnabled(passo_ > 0);
    avanti_->setEnabled(passo_ + 1 < passi);
}

void GDFinestraGuida::cerca(const QString& testo) {
    if (testo.trimmed().isEmpty()) {
        pagine_->setCurrentWidget(&pagina(sezione_));
        return;
    }
    risultati_->clear();
    // The query is the user's own text: it is only searched, never shown back.
    for (const GDSearchResult& r : GDSearchIndex::search(testo.toStdString())) {
        // Topics of several sections share a heading ("iPhone and iPad"):
        // a topic's result names its section too.
        const QString sezione = L(gdSectionTitleKey(r.section));
        QString titolo = QString::fromStdString(r.title);
        if (r.anchor && titolo != sezione) titolo = Lf("guide.window.result", {r.title, sezione.toStdString()});
        auto* voce = new QListWidgetItem(titolo, risultati_);
        voce->setData(ruoloSezione, static_cast<int>(r.section));
        voce->setData(ruoloAncora, r.anchor ? QString::fromStdString(*r.anchor) : QString());
    }
    nessunRisultato_->setVisible(risultati_->count() == 0);
    risultati_->setVisible(risultati_->count() > 0);
    pagine_->setCurrentWidget(vistaRisultati_);
}

void GDFinestraGuida::closeEvent(QCloseEvent* evento) {
    QWidget::closeEvent(evento);
    // Qt sends a close to a hidden window too: only a shown one is closed.
    if (!isVisible()) return;
    GDAvvio::salvaChiusura(magoAperto_ ? passo_ : GDAvvio::decidi().passo);
    if (chiusa) chiusa();
}

} // namespace orvanto

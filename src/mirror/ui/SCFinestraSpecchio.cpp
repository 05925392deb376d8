#include "mirror/ui/SCFinestraSpecchio.hpp"

#include "foundation/Frase.hpp"
#include "foundation/L10n.hpp"
#include "mirror/FotogrammiSpecchio.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "mirror/ui/FinestraSenzaBordi.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Log.hpp"
#include "screen/ui/TastoDisegnato.hpp"
#include "screen/ui/TondoChiusura.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

namespace orvanto {

namespace {

using namespace std::chrono_literals;

QString qs(const std::string& testo) {
    return QString::fromStdString(testo);
}

QRectF rettangolo(const RettangoloSpecchio& r) {
    return {r.x, r.y, r.larghezza, r.altezza};
}

QRect intero(const RettangoloSpecchio& r) {
    return QRect(qRound(r.x), qRound(r.y), qRound(r.larghezza), qRound(r.altezza));
}

QPainterPath forma(const FormaArrotondata& f) {
    QPainterPath percorso;
    percorso.addRoundedRect(rettangolo(f.rettangolo), f.raggio, f.raggio);
    return percorso;
}

QColor grigio(double livello, double alfa = 1) {
    const int v = qRound(livello * 255);
    return QColor(v, v, v, qRound(alfa * 255));
}

// The picture's own pixels, kept while the image lives.
QImage immagine(std::shared_ptr<const ImmagineSpecchio> sorgente) {
    if (!sorgente) return {};
    auto* tenuta = new std::shared_ptr<const ImmagineSpecchio>(std::move(sorgente));
    const ImmagineSpecchio& s = **tenuta;
    return QImage(
        s.pixel.data(), s.larghezza, s.altezza, s.passo, QImage::Format_ARGB32,
        [](void* t) { delete static_cast<std::shared_ptr<const ImmagineSpecchio>*>(t); }, tenuta);
}

// The size a wrapping label's text needs inside its bounds.
QSize misuraTesto(const QLabel& label) {
    const QRect e = label.geometry();
    return label.fontMetrics()
        .boundingRect(QRect(0, 0, e.width(), e.height()), Qt::TextWordWrap | Qt::AlignHCenter, label.text())
        .size();
}

// The dark rounded panel behind the message.
class PannelloSpecchio : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, qRound(0.7 * 255)));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

// The device drawn: body, bezel, picture, notch or island, home ring and
// side buttons, bottom to top as a real device shows them.
class VistaSpecchio : public QWidget {
  public:
    explicit VistaSpecchio(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    std::optional<GeometriaSpecchio> geometria;
    QImage foto;
    QImage viva;

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!geometria) return;
        const GeometriaSpecchio& g = *geometria;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setPen(Qt::NoPen);
        p.setBrush(grigio(0.22));
        for (const auto& tasto : g.tasti)
            p.drawPath(forma(tasto));
        p.setBrush(grigio(0.08));
        p.setPen(QPen(grigio(0.35), 1));
        p.drawPath(forma(g.cornice));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QPainterPath schermo = forma(g.schermo);
        p.drawPath(schermo);
        p.save();
        p.setClipPath(schermo);
        // On whole pixels, where the live picture, scaled to it, is copied as it is.
        const QRectF area = intero(g.schermo.rettangolo);
        for (const QImage* i : {&foto, &viva}) {
            if (i->isNull()) continue;
            // Fitted inside the area, whatever the picture's own shape.
            QSizeF misura = QSizeF(i->size()).scaled(area.size(), Qt::KeepAspectRatio);
            const QRectF dove(area.center() - QPointF(misura.width() / 2, misura.height() / 2), misura);
            p.drawImage(dove, *i);
        }
        p.restore();
        if (g.tacca) {
            p.setBrush(Qt::black);
            p.drawPath(forma(*g.tacca));
        }
        if (g.tastoHome) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(grigio(0.3), 1.5));
            p.drawEllipse(rettangolo(*g.tastoHome));
        }
    }
};

std::function<TelefoniSullaUSB::Conteggio()> SCFinestraSpecchio::contaTelefoni = [] {
    return TelefoniSullaUSB::conta();
};

std::function<std::optional<DispositivoCattura>(const std::string&)> SCFinestraSpecchio::cattura =
    [](const std::string& id) -> std::optional<DispositivoCattura> {
    const auto& catture = MotoreSpecchio::condiviso().catture;
    const auto trovata = catture.find(id);
    if (trovata == catture.end()) return std::nullopt;
    return trovata->second;
};

std::function<std::shared_ptr<SystemAudioTap>()> SCFinestraSpecchio::serverAudio = [] {
    return SystemAudioTap::condivisa();
};

std::function<bool(const DispositivoCattura&)> SCFinestraSpecchio::suonoLeggibile =
    [](const DispositivoCattura& c) { return !MotoreSpecchio::suonoNegato(c); };

SCFinestraSpecchio::SCFinestraSpecchio(DispositivoUSB dispositivo, WorkQueue& principale)
    : dispositivo_(std::move(dispositivo)), principale_(principale),
      coda_(std::make_unique<DispatchQueue>("specchio.fotogrammi", principale.clock())),
      fotogrammi_(std::make_shared<FotogrammiSpecchio>()), modello_(ModelloSpecchio::perMisura(1170, 2532)) {}

std::shared_ptr<SCFinestraSpecchio> SCFinestraSpecchio::crea(const DispositivoUSB& dispositivo,
                                                             WorkQueue& principale) {
    return std::shared_ptr<SCFinestraSpecchio>(new SCFinestraSpecchio(dispositivo, principale));
}

std::shared_ptr<SCFinestraSpecchio> SCFinestraSpecchio::crea(const DispositivoUSB& dispositivo) {
    return crea(dispositivo, MainQueue::shared());
}

SCFinestraSpecchio::~SCFinestraSpecchio() {
    orologio_.reset();
    fermaCattura();
    // Perhaps from inside one of its own events.
    if (finestra_) finestra_->deleteLater();
}

QWidget* SCFinestraSpecchio::finestra() const {
    return finestra_.data();
}

bool SCFinestraSpecchio::fantasma() const {
    return fotogrammi_->guardia.fantasma();
}

void SCFinestraSpecchio::mostra(double spostamento) {
    if (chiusa_ || finestra_) return;
    const std::weak_ptr<SCFinestraSpecchio> debole = weak_from_this();
    finestra_ = new FinestraSenzaBordi();
    finestra_->resize(360, 760);
    finestra_->setWindowTitle(qs(L10n::format("sc.specchio.titolo", {dispositivo_.nome})));
    finestra_->suChiusura = [debole] {
        if (const auto f = debole.lock()) f->premutoTondo();
    };

    vista_ = new VistaSpecchio(finestra_);
    pannello_ = new PannelloSpecchio(finestra_);
    pannello_->setAttribute(Qt::WA_TransparentForMouseEvents);
    pannello_->hide();

    etichetta_ = new QLabel(finestra_);
    etichetta_->setTextFormat(Qt::PlainText);
    etichetta_->setWordWrap(true);
    etichetta_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    etichetta_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont carattere = etichetta_->font();
    carattere.setPixelSize(13);
    etichetta_->setFont(carattere);
    QPalette bianco = etichetta_->palette();
    bianco.setColor(QPalette::WindowText, Qt::white);
    etichetta_->setPalette(bianco);
    etichetta_->setText(qs(L10n::text("sc.specchio.attesa")));
    etichetta_->hide();

    tondo_ = new TondoChiusura(finestra_);
    tondo_->setFondo({QColor(0, 0, 0, qRound(0.45 * 255)), QColor(0, 0, 0, qRound(0.6 * 255))});
    const QString ferma = qs(L10n::text("sc.riga.ferma.specchio"));
    tondo_->setToolTip(ferma);
    tondo_->setAccessibleName(ferma);
    QObject::connect(tondo_, &QAbstractButton::clicked, finestra_, [debole] {
        if (const auto f = debole.lock()) f->premutoTondo();
    });
    tondo_->hide();

    rigaEsc_ = new QWidget(finestra_);
    rigaEsc_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* riga = new QHBoxLayout(rigaEsc_);
    riga->setContentsMargins(0, 0, 0, 0);
    riga->setSpacing(8);
    riga->addWidget(new TastoDisegnato(qs(L10n::text("sc.attesa.schermata.esc")), rigaEsc_), 0,
                    Qt::AlignVCenter);
    auto* uscire = new QLabel(qs(L10n::text("sc.attesa.schermata.uscire")), rigaEsc_);
    uscire->setTextFormat(Qt::PlainText);
    uscire->setFont(carattere);
    QPalette attenuato = uscire->palette();
    attenuato.setColor(QPalette::WindowText, QColor(255, 255, 255, qRound(0.7 * 255)));
    uscire->setPalette(attenuato);
    riga->addWidget(uscire, 0, Qt::AlignVCenter);
    rigaEsc_->hide();

    finestra_->suChiave = [debole](bool attiva) {
        if (const auto f = debole.lock()) {
            f->davanti_ = attiva;
            f->aggiornaEsc();
        }
    };

    disponi();
    if (QScreen* schermo = QGuiApplication::primaryScreen()) {
        const QRect v = schermo->availableGeometry();
        const QPoint origine = v.center() - QPoint(finestra_->width() / 2, finestra_->height() / 2);
        const int passo = spostamento > 0 ? qRound(spostamento) : 0;
        finestra_->move(origine + QPoint(passo, passo));
    }
    finestra_->show();
    portaDavanti();
    orologio_.emplace(principale_, 1s, [debole] {
        if (const auto f = debole.lock()) f->ogniSecondo();
    });
    avviaCattura();
}

void SCFinestraSpecchio::portaDavanti() {
    if (!finestra_) return;
    finestra_->raise();
    finestra_->activateWindow();
}

void SCFinestraSpecchio::avviaCattura() {
    if (chiusa_ || !finestra_) return;
    // Not listed: nothing shown, and with no session nothing to restart.
    const auto record = cattura ? cattura(dispositivo_.id) : std::nullopt;
    if (!record) return;
    SuonoCattura suono;
    conSuono_ = false;
    // Without the right to the sound node the mirror is silent.
    if (!record->ingressoAudio.empty() && suonoLeggibile && suonoLeggibile(*record) && serverAudio) {
        suono.server = serverAudio();
        suono.volume = MotoreSpecchio::condiviso().muto(dispositivo_.nome) ? 0 : 1;
        conSuono_ = suono.server != nullptr;
    }
    const unsigned generazione = ++generazione_;
    const std::weak_ptr<SCFinestraSpecchio> debole = weak_from_this();
    WorkQueue* principale = &principale_;
    // Whether this session gave a picture: only the frame queue touches it.
    auto viste = std::make_shared<bool>(false);
    GestoriCattura gestori;
    gestori.coda = coda_.get();
    gestori.immagine = [stato = fotogrammi_, debole, principale,
                        viste](std::shared_ptr<const ImmagineCattura> i) {
        *viste = true;
        const auto novita = stato->elabora(*i, principale->clock().now());
        if (novita.misura)
            principale->async([debole, misura = *novita.misura] {
                if (const auto f = debole.lock()) f->nuovaMisura(misura.first, misura.second);
            });
        if (novita.ridisegna || novita.foto)
            principale->async([debole] {
                if (const auto f = debole.lock()) f->ridisegna();
            });
    };
    gestori.fine = [debole, principale, viste, generazione](const std::string& motivo) {
        const bool rifiutata = !*viste;
        principale->async([debole, generazione, rifiutata, motivo] {
            const auto f = debole.lock();
            if (!f || generazione != f->generazione_) return;
            Log::line("Specchio",
                      "la cattura di " + citazione(f->dispositivo_.nome) + " è finita: " + motivo);
            if (rifiutata) f->catturaRifiutata();
        });
    };
    // Counted from zero before its first frame can be.
    fotogrammi_->guardia.catturaAvviata();
    sessione_ = CaptureDevices::apri(*record, std::move(gestori), std::move(suono));
    if (!fantasma()) nascondiTesto();
}

void SCFinestraSpecchio::fermaCattura() {
    if (sessione_) sessione_->ferma();
    sessione_.reset();
    conSuono_ = false;
    ++generazione_;
    fotogrammi_->prendiViva();
    // The still stays under whatever is shown next.
    if (vista_) {
        vista_->viva = {};
        vista_->update();
    }
}

void SCFinestraSpecchio::catturaRifiutata() {
    // Refused before its first picture: unreadable, and no session to restart.
    fermaCattura();
    mostraTesto(L10n::format("sc.specchio.non.leggo", {dispositivo_.nome}));
}

void SCFinestraSpecchio::nuovaMisura(int larghezza, int altezza) {
    misura_ = {larghezza, altezza};
    modello_ = ModelloSpecchio::perMisura(larghezza, altezza);
    ++cambiMisura_;
    disponi();
}

void SCFinestraSpecchio::ridisegna() {
    if (!vista_) return;
    if (sessione_)
        if (auto viva = fotogrammi_->prendiViva()) vista_->viva = immagine(std::move(viva));
    if (auto foto = fotogrammi_->foto(); foto && foto != fotoMostrata_) {
        fotoMostrata_ = foto;
        vista_->foto = immagine(std::move(foto));
    }
    vista_->update();
}

void SCFinestraSpecchio::disponi() {
    if (!finestra_) return;
    QScreen* schermo = finestra_->screen() ? finestra_->screen() : QGuiApplication::primaryScreen();
    if (!schermo) return;
    const QRect v = schermo->availableGeometry();
    GeometriaSpecchio::Richiesta richiesta;
    if (misura_) {
        richiesta.larghezza = misura_->first;
        richiesta.altezza = misura_->second;
    }
    richiesta.modello = modello_;
    richiesta.grandezza = MotoreSpecchio::condiviso().grandezza(dispositivo_.nome);
    richiesta.visibileLarghezza = v.width();
    richiesta.visibileAltezza = v.height();
    richiesta.destraSinistra = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    geometria_ = GeometriaSpecchio::calcola(richiesta);
    if (!geometria_) return;
    const GeometriaSpecchio& g = *geometria_;

    const QSize prima = finestra_->size();
    const QSize dopo(static_cast<int>(std::ceil(g.larghezzaFinestra)),
                     static_cast<int>(std::ceil(g.altezzaFinestra)));
    if (dopo != prima) {
        const QPoint centrata = finestra_->pos() + QPoint((prima.width() - dopo.width()) / 2,
                                                          (prima.height() - dopo.height()) / 2);
        finestra_->resize(dopo);
        finestra_->move(centrata);
    }
    // Device-shaped on any X server: without a compositor the see-through
    // corners would be black.
    QPainterPath sagoma = forma(g.cornice);
    for (const auto& tasto : g.tasti)
        sagoma.addPath(forma(tasto));
    finestra_->setMask(QRegion(sagoma.toFillPolygon().toPolygon(), Qt::WindingFill));

    vista_->setGeometry(0, 0, dopo.width(), dopo.height());
    vista_->geometria = geometria_;
    vista_->update();
    const double scala = finestra_->devicePixelRatioF();
    const QRect area = intero(g.schermo.rettangolo);
    fotogrammi_->impostaMisuraVoluta(qRound(area.width() * scala), qRound(area.height() * scala));
    etichetta_->setGeometry(intero(g.etichetta));
    tondo_->setGeometry(intero(g.tondo));
    aggiornaEsc();
    disponiPannello();
}

void SCFinestraSpecchio::aggiornaEsc() {
    if (!rigaEsc_ || !geometria_) return;
    const QRect e = etichetta_->geometry();
    const QSize testo = misuraTesto(*etichetta_);
    const double larghezzaTesto = std::min(e.width(), testo.width());
    const bool ciSta = GeometriaSpecchio::escCiSta(geometria_->schermo.rettangolo.larghezza, larghezzaTesto,
                                                   rigaEsc_->sizeHint().width());
    const bool visibile = !tondo_->isHidden() && davanti_ && ciSta;
    if (visibile == !rigaEsc_->isHidden()) return;
    rigaEsc_->setVisible(visibile);
    disponiPannello();
}

void SCFinestraSpecchio::disponiPannello() {
    if (!etichetta_) return;
    const QRect e = etichetta_->geometry();
    const QSize testo = misuraTesto(*etichetta_);
    std::optional<std::pair<double, double>> riga;
    if (!rigaEsc_->isHidden())
        riga = std::pair<double, double>(rigaEsc_->sizeHint().width(), rigaEsc_->sizeHint().height());
    const auto p =
        GeometriaSpecchio::pannello({double(e.x()), double(e.y()), double(e.width()), double(e.height())},
                                    testo.width(), testo.height(), riga);
    if (p.riga) rigaEsc_->setGeometry(intero(*p.riga));
    pannello_->setGeometry(intero(p.fondo));
}

void SCFinestraSpecchio::mostraTondo(bool visibile) {
    if (!tondo_ || visibile == !tondo_->isHidden()) return;
    tondo_->setVisible(visibile);
    aggiornaEsc();
}

void SCFinestraSpecchio::mostraTesto(const std::string& testo) {
    if (!etichetta_) return;
    etichetta_->setText(qs(testo));
    etichetta_->setAccessibleName(qs(testo));
    etichetta_->show();
    pannello_->show();
    aggiornaEsc();
    disponiPannello();
}

void SCFinestraSpecchio::nascondiTesto() {
    if (!etichetta_) return;
    etichetta_->hide();
    pannello_->hide();
}

void SCFinestraSpecchio::ogniSecondo() {
    if (chiusa_) return;
    const auto esito = fotogrammi_->guardia.ogniSecondo(principale_.clock().now(), sparito_,
                                                        sessione_ != nullptr, contaTelefoni);
    if (esito.fantasmaFinito) {
        mostraTondo(false);
        nascondiTesto();
        if (suFantasma) suFantasma(false, 0);
    }
    if (esito.fantasmaDa) {
        if (suFantasma) suFantasma(true, *esito.fantasmaDa);
        mostraTesto(L10n::text("sc.specchio.attesa"));
        mostraTondo(true);
    }
    if (esito.riavvia) {
        fermaCattura();
        avviaCattura();
    }
}

void SCFinestraSpecchio::riprendi(const DispositivoUSB& dispositivo) {
    fermaCattura();
    dispositivo_ = dispositivo;
    mostraTondo(false);
    sparito_ = false;
    fotogrammi_->guardia.tornato();
    avviaCattura();
}

void SCFinestraSpecchio::dispositivoSparito() {
    fermaCattura();
    mostraTesto(L10n::text("sc.specchio.attesa"));
    mostraTondo(true);
    sparito_ = true;
    fotogrammi_->guardia.sparito();
}

void SCFinestraSpecchio::applicaImpostazioni() {
    if (sessione_ && conSuono_)
        sessione_->impostaVolume(MotoreSpecchio::condiviso().muto(dispositivo_.nome) ? 0 : 1);
    disponi();
}

void SCFinestraSpecchio::premutoTondo() {
    if (chiusa_) return;
    chiudi();
    if (suChiusura) suChiusura();
}

void SCFinestraSpecchio::chiudi() {
    if (chiusa_) return;
    chiusa_ = true;
    orologio_.reset();
    fermaCattura();
    if (finestra_) {
        finestra_->hide();
        finestra_->deleteLater();
    }
    finestra_ = nullptr;
    vista_ = nullptr;
    pannello_ = nullptr;
    etichetta_ = nullptr;
    tondo_ = nullptr;
    rigaEsc_ = nullptr;
}

} // namespace orvanto

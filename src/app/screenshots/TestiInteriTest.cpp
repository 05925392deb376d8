// With the desktop's font at 14 points, every window that scripts/screenshots
// draws shows each of its own texts whole: no label, button or pop-up is
// narrower than its text (a label that wraps takes lines instead), and none
// is lower than its lines, nor cut by the views around it. Names from
// outside (a peer's, a file's) may end in "…", their whole text in the tool
// tip: a text is ours when it is, or is made of parts joined by " · " that
// are, texts of the localisation tables.

#include "app/screenshots/Riprese.hpp"
#include "app/ui/MenuApp.hpp"
#include "app/ui/RolePickerWindow.hpp"
#include "app/ui/TintaSfondo.hpp"
#include "mirror/ui/SPRolePickerRow.hpp"
#include "foundation/L10n.hpp"
#include "platform/resources/Resources.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/OffscreenApplication.hpp"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace orvanto {
namespace {

// Made before any window: the kit's fonts are made once, at the first use.
const bool a14Punti = [] {
    isolateSettings();
    QTemporaryFile schermo;
    offscreenApplication(piattaformaRiprese(schermo));
    caratteriDelDesktop(14);
    return true;
}();

// The texts of the tables as patterns, each placeholder standing for any text.
std::vector<QRegularExpression> testiNostri() {
    std::vector<QRegularExpression> modelli;
    for (const char* lingua : {"en", "it"}) {
        QFile tabella(QString::fromStdString((Resources::root() / "l10n" / (std::string(lingua) + ".json")).string()));
        if (!tabella.open(QIODevice::ReadOnly)) continue;
        const QJsonObject testi = QJsonDocument::fromJson(tabella.readAll()).object();
        static const QRegularExpression segnaposto(QStringLiteral("%(\\d+\\$)?[-+ 0#]*\\d*(\\.\\d+)?(l{0,2}|z)[@dfsu]"));
        for (auto voce = testi.begin(); voce != testi.end(); ++voce) {
            QString modello;
            QString lettere;
            qsizetype dopo = 0;
            const QString testo = voce.value().toString();
            for (auto trovato = segnaposto.globalMatch(testo); trovato.hasNext();) {
                const auto m = trovato.next();
                lettere += testo.mid(dopo, m.capturedStart() - dopo);
                modello += QRegularExpression::escape(testo.mid(dopo, m.capturedStart() - dopo)) + QStringLiteral(".+");
                dopo = m.capturedEnd();
            }
            lettere += testo.mid(dopo);
            modello += QRegularExpression::escape(testo.mid(dopo));
            // Mostly placeholders ("%1$@ e %2$@"): it would match a text of
            // anyone's that holds " e ".
            if (std::count_if(lettere.begin(), lettere.end(), [](QChar c) { return c.isLetter(); }) < 4) continue;
            modelli.emplace_back(QRegularExpression::anchoredPattern(modello),
                                 QRegularExpression::DotMatchesEverythingOption);
        }
    }
    return modelli;
}

bool nostro(const QString& testo) {
    static const std::vector<QRegularExpression> modelli = testiNostri();
    const auto inTabella = [&](const QString& parte) {
        return std::any_of(modelli.begin(), modelli.end(),
                           [&](const QRegularExpression& m) { return m.match(parte).hasMatch(); });
    };
    if (inTabella(testo)) return true;
    const QStringList parti = testo.split(QStringLiteral(" · "));
    return parti.size() > 1 && std::all_of(parti.begin(), parti.end(), inTabella);
}

// The size a text takes on one line a row: the widest row, and the rows'
// height as the kit sets them.
QSize righeDiTesto(const QFontMetrics& metriche, const QString& testo) {
    const QStringList righe = testo.split(QLatin1Char('\n'));
    int piu = 0;
    for (const QString& riga : righe) piu = std::max(piu, metriche.horizontalAdvance(riga));
    return {piu, metriche.height() + metriche.lineSpacing() * (static_cast<int>(righe.size()) - 1)};
}

// A button's text as drawn: "&&" shows "&", a lone "&" marks the next letter.
QString senzaAcceleratori(QString testo) {
    return testo.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// The part of `w` that the views around it, up to `soggetto`, leave to be
// seen, in `w`'s coordinates. What a scroll area holds is not cut where it
// scrolls into view: down, and across only with a horizontal scroll bar.
QRect inVista(const QWidget& w, const QWidget& soggetto) {
    QRect area = w.rect();
    QPoint dove;
    for (const QWidget* figlio = &w; figlio != &soggetto && !figlio->isWindow(); figlio = figlio->parentWidget()) {
        const QWidget* genitore = figlio->parentWidget();
        dove += figlio->pos();
        QRect stanza = genitore->rect();
        if (auto* scorre = qobject_cast<const QAbstractScrollArea*>(genitore->parentWidget());
            scorre && scorre->viewport() == genitore) {
            if (scorre->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) break;
            stanza.setTop(-(1 << 20));
            stanza.setBottom(1 << 20);
            area &= stanza.translated(-dove);
            break;
        }
        area &= stanza.translated(-dove);
    }
    return area;
}

// Room for the text, and the text's own size, of a control with a text;
// none for a control without one.
struct Misura {
    QRect spazio;
    QSize testo;
    QString cosa;
};

std::optional<Misura> misura(QWidget& w) {
    if (auto* label = qobject_cast<QLabel*>(&w)) {
        if (label->text().isEmpty() || label->textFormat() == Qt::RichText) return std::nullopt;
        const int bordo = label->margin();
        QRect area = label->contentsRect().adjusted(bordo, bordo, -bordo, -bordo);
        area.setLeft(area.left() + std::max(0, label->indent()));
        const QSize testo =
            label->wordWrap()
                ? label->fontMetrics().boundingRect(QRect(0, 0, area.width(), 1 << 20), Qt::TextWordWrap, label->text()).size()
                : righeDiTesto(label->fontMetrics(), label->text());
        return Misura{area, testo, label->text()};
    }
    if (auto* pulsante = qobject_cast<QPushButton*>(&w)) {
        if (pulsante->text().isEmpty()) return std::nullopt;
        QStyleOptionButton opzione;
        opzione.initFrom(pulsante);
        opzione.text = pulsante->text();
        opzione.icon = pulsante->icon();
        opzione.iconSize = pulsante->iconSize();
        const QRect contenuto = pulsante->style()->subElementRect(QStyle::SE_PushButtonContents, &opzione, pulsante);
        const int icona = pulsante->icon().isNull() ? 0 : pulsante->iconSize().width() + 4;
        const QSize testo = righeDiTesto(pulsante->fontMetrics(), senzaAcceleratori(pulsante->text()));
        return Misura{contenuto, testo + QSize(icona, 0), pulsante->text()};
    }
    if (qobject_cast<QCheckBox*>(&w) || qobject_cast<QRadioButton*>(&w)) {
        auto* casella = static_cast<QAbstractButton*>(&w);
        if (casella->text().isEmpty()) return std::nullopt;
        QStyleOptionButton opzione;
        opzione.initFrom(casella);
        opzione.text = casella->text();
        const auto elemento =
            qobject_cast<QCheckBox*>(casella) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        const QRect contenuto = casella->style()->subElementRect(elemento, &opzione, casella);
        return Misura{contenuto, righeDiTesto(casella->fontMetrics(), senzaAcceleratori(casella->text())),
                      casella->text()};
    }
    if (auto* scelta = qobject_cast<QComboBox*>(&w)) {
        if (scelta->currentText().isEmpty()) return std::nullopt;
        QStyleOptionComboBox opzione;
        opzione.initFrom(scelta);
        opzione.currentText = scelta->currentText();
        opzione.editable = scelta->isEditable();
        opzione.frame = scelta->hasFrame();
        const QRect campo =
            scelta->style()->subControlRect(QStyle::CC_ComboBox, &opzione, QStyle::SC_ComboBoxEditField, scelta);
        const int icona = scelta->itemIcon(scelta->currentIndex()).isNull() ? 0 : scelta->iconSize().width() + 4;
        return Misura{campo, righeDiTesto(scelta->fontMetrics(), scelta->currentText()) + QSize(icona, 0),
                      scelta->currentText()};
    }
    return std::nullopt;
}

TEST(TestiInteri, AtAFourteenPointDesktopFontNoTextIsCutInAnyWindow) {
    ASSERT_TRUE(a14Punti);
    int misurati = 0;
    for (const Ripresa& ripresa : riprese()) {
        auto foto = scatta(ripresa, false);
        ASSERT_TRUE(foto) << ripresa.nome;
        QWidget& soggetto = *foto->scena.soggetto;
        // The window fits the small laptop's screen, scrolling where it must.
        const QRect libero = soggetto.screen()->availableGeometry();
        EXPECT_LE(soggetto.frameGeometry().width(), libero.width()) << ripresa.nome;
        EXPECT_LE(soggetto.frameGeometry().height(), libero.height()) << ripresa.nome;
        for (QWidget* w : soggetto.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&soggetto)) continue;
            const std::optional<Misura> m = misura(*w);
            if (!m) continue;
            ++misurati;
            const QRect spazio = m->spazio & inVista(*w, soggetto);
            // A pixel for the rounding of fractional advances.
            const auto dove = [&] {
                return ripresa.nome + std::string(": ") + w->metaObject()->className() + " \"" +
                       m->cosa.toStdString() + "\" needs " + std::to_string(m->testo.width()) + " × " +
                       std::to_string(m->testo.height()) + " px, has " + std::to_string(spazio.width()) + " × " +
                       std::to_string(spazio.height());
            };
            // Any text, a name too, shows its lines whole.
            EXPECT_LE(m->testo.height(), spazio.height() + 1) << dove();
            if (nostro(m->cosa)) EXPECT_LE(m->testo.width(), spazio.width() + 1) << dove();
        }
        soggetto.close();
    }
    EXPECT_GT(misurati, 100) << "too few texts measured";
    EXPECT_FALSE(nostro(QStringLiteral("Portatile di Anna"))) << "a name from outside taken for ours";
    EXPECT_TRUE(nostro(QString::fromStdString(L10n::text("pc.pair.deny"))));
}

// The start window's scene has neither its menu bar, which the application
// gives each window as it shows, nor a title bar, and shows its rows in their
// calmest states: here it has its menus and a content taller than the
// screen, as a desktop without a discovery daemon and a larger font make it.
TEST(TestiInteri, TheStartWindowWithItsMenusFitsTheSmallLaptopsScreenScrollingWhereItMust) {
    ASSERT_TRUE(a14Punti);
    MenuApp::installa();
    RolePickerWindow finestra;
    MenuApp::mostraIn(finestra);
    finestra.show();
    QCoreApplication::processEvents();
    const QRect libero = finestra.screen()->availableGeometry();
    EXPECT_TRUE(libero.contains(finestra.frameGeometry()));

    finestra.mirrorRow()->setMinimumHeight(libero.height() / 2);
    finestra.mirrorRow()->suCambioAltezza();
    QCoreApplication::processEvents();
    EXPECT_TRUE(libero.contains(finestra.frameGeometry())) << "the window stays on the screen";
    EXPECT_TRUE(finestra.scorrimento()->verticalScrollBar()->isVisible()) << "its content scrolls";
    EXPECT_EQ(finestra.scorrimento()->viewport()->width(), finestra.contenitore()->width())
        << "the scroll bar cuts none of it";
}

} // namespace
} // namespace orvanto

#include "foundation/L10n.hpp"
#include "mirror/FotogrammiSpecchio.hpp"
#include "mirror/MotoreSpecchio.hpp"
#include "mirror/ui/SCFinestraSpecchio.hpp"
#include "platform/capturedevices/CaptureDevices.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/input/TestInputClient.hpp"
#include "screen/ui/TondoChiusura.hpp"
#include "support/EventLoopWait.hpp"
#include "support/IsolatedSettings.hpp"
#include "support/TestWindowManager.hpp"
#include "support/XvfbApplication.hpp"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>

namespace orvanto {
namespace {

using namespace std::chrono_literals;

constexpr auto attesa = 20s;

DispositivoCattura lavfi(const std::string& id, const std::string& grafo) {
    DispositivoCattura d;
    d.id = id;
    d.nome = "iPhone di prova";
    d.nodo = grafo;
    d.tipo = DispositivoCattura::Tipo::lavfi;
    return d;
}

// A still pattern, so that any frame is the reference.
std::string barre(int larghezza, int altezza, int fotogrammi = 30) {
    return "smptehdbars=size=" + std::to_string(larghezza) + "x" + std::to_string(altezza) +
           ":rate=" + std::to_string(fotogrammi) + ",realtime";
}

QImage schermata() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

class SCFinestraSpecchioX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        isolateSettings();
        auto& application = XvfbApplication<QApplication>::shared("1920x1080x24");
        if (!application.running()) GTEST_SKIP() << "no test X server: " << application.failure();
        static TestWindowManager* manager = new TestWindowManager(application.server().name());
        if (!manager->running()) GTEST_SKIP() << "no window manager: " << manager->failure();
        display = application.server().name();
        // A plain magenta desktop, so that what the window leaves see-through shows.
        fondo = std::make_unique<QWidget>(nullptr,
                                          Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        fondo->setAutoFillBackground(true);
        QPalette p = fondo->palette();
        p.setColor(QPalette::Window, QColor(255, 0, 255));
        fondo->setPalette(p);
        fondo->setGeometry(QGuiApplication::primaryScreen()->geometry());
        fondo->show();
        ASSERT_TRUE(runEventsUntil([&] { return fondo->isVisible(); }, attesa, &coda));
        SCFinestraSpecchio::cattura = [this](const std::string& id) -> std::optional<DispositivoCattura> {
            const auto trovato = catture.find(id);
            if (trovato == catture.end()) return std::nullopt;
            return trovato->second;
        };
        SCFinestraSpecchio::contaTelefoni = [] { return TelefoniSullaUSB::Conteggio{1, false}; };
    }

    void TearDown() override {
        for (auto& f : finestre)
            f->chiudi();
        finestre.clear();
        SCFinestraSpecchio::cattura = {};
        runEventsUntil([] { return false; }, 100ms, &coda);
    }

    std::shared_ptr<SCFinestraSpecchio> apri(const DispositivoUSB& d, double spostamento = 0) {
        auto f = SCFinestraSpecchio::crea(d, coda);
        finestre.push_back(f);
        f->mostra(spostamento);
        return f;
    }

    bool finoA(const std::function<bool()>& fatto) { return runEventsUntil(fatto, attesa, &coda); }

    // The picture's first frame came and was laid out.
    bool inDiretta(SCFinestraSpecchio& f) {
        return finoA([&] { return f.cambiMisura() > 0 && f.finestra() && f.finestra()->isVisible(); });
    }

    MainQueue& coda = MainQueue::shared();
    std::string display;
    std::unique_ptr<QWidget> fondo;
    std::map<std::string, DispositivoCattura> catture;
    std::vector<std::shared_ptr<SCFinestraSpecchio>> finestre;
    DispositivoUSB iphone{"iphone-1", "iPhone di prova"};
};

TEST_F(SCFinestraSpecchioX11Test, FirstCentredSecondShiftedAndDeviceShaped) {
    catture["iphone-1"] = lavfi("iphone-1", barre(1170, 2532));
    catture["iphone-2"] = lavfi("iphone-2", barre(1170, 2532));
    auto primo = apri(iphone, 0);
    auto secondo = apri({"iphone-2", "Un altro iPhone"}, 36);
    ASSERT_TRUE(inDiretta(*primo));
    ASSERT_TRUE(inDiretta(*secondo));
    const QRect v = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_TRUE(finoA([&] {
        const QPoint c = primo->finestra()->geometry().center();
        return std::abs(c.x() - v.center().x()) <= 2 && std::abs(c.y() - v.center().y()) <= 2;
    })) << primo->finestra()->geometry().x()
        << ", " << primo->finestra()->geometry().y();
    EXPECT_TRUE(finoA([&] {
        return secondo->finestra()->pos() - primo->finestra()->pos() == QPoint(36, 36);
    })) << (secondo->finestra()->pos() - primo->finestra()->pos()).x();

    secondo->chiudi();
    primo->portaDavanti();
    const auto& g = *primo->geometria();
    const QPoint origine = primo->finestra()->geometry().topLeft();
    const auto& c = g.cornice.rettangolo;
    // Just outside the rounded top left corner, inside the window's rectangle.
    const QPoint fuori = origine + QPoint(qRound(c.x + 3), qRound(c.y + 3));
    // Inside the body, in the left bezel halfway down.
    const QPoint bordo =
        origine + QPoint(qRound(c.x + (g.schermo.rettangolo.x - c.x) / 2), qRound(c.centroY()));
    EXPECT_TRUE(finoA([&] {
        const QImage s = schermata();
        return s.pixelColor(fuori) == QColor(255, 0, 255) && s.pixelColor(bordo).red() < 80 &&
               s.pixelColor(bordo).green() < 80;
    })) << "outside "
        << qPrintable(schermata().pixelColor(fuori).name()) << ", bezel "
        << qPrintable(schermata().pixelColor(bordo).name());
}

// The picture area against the source decoded apart and scaled with the same flags.
TEST_F(SCFinestraSpecchioX11Test, PictureMatchesTheSource) {
    catture["iphone-1"] = lavfi("iphone-1", barre(1170, 2532));
    auto f = apri(iphone);
    ASSERT_TRUE(inDiretta(*f));
    const auto& g = *f->geometria();
    const auto& r = g.schermo.rettangolo;
    const QRect area(qRound(r.x), qRound(r.y), qRound(r.larghezza), qRound(r.altezza));

    DispatchQueue decodifica("riferimento");
    std::mutex m;
    std::condition_variable cv;
    std::shared_ptr<const ImmagineCattura> fotogramma;
    GestoriCattura gestori;
    gestori.coda = &decodifica;
    gestori.immagine = [&](std::shared_ptr<const ImmagineCattura> i) {
        const std::lock_guard blocco(m);
        if (!fotogramma) fotogramma = std::move(i);
        cv.notify_all();
    };
    auto sessione = CaptureDevices::apri(lavfi("rif", barre(1170, 2532)), gestori);
    {
        std::unique_lock blocco(m);
        ASSERT_TRUE(cv.wait_for(blocco, attesa, [&] { return fotogramma != nullptr; }));
    }
    sessione->ferma();
    const int w = area.width();
    const int h = area.height();
    // Rows of whole 16-pixel blocks and a spare one: libswscale writes in blocks.
    QImage riferimento((w + 15) / 16 * 16, h + 1, QImage::Format_RGB32);
    SwsContext* scala = sws_getContext(
        fotogramma->larghezza(), fotogramma->altezza(), static_cast<AVPixelFormat>(fotogramma->formato()), w,
        h, AV_PIX_FMT_BGRA, FotogrammiSpecchio::opzioniScala, nullptr, nullptr, nullptr);
    ASSERT_TRUE(scala);
    const std::uint8_t* sorgenti[4] = {fotogramma->piano(0), fotogramma->piano(1), fotogramma->piano(2),
                                       fotogramma->piano(3)};
    const int passi[4] = {fotogramma->passo(0), fotogramma->passo(1), fotogramma->passo(2),
                          fotogramma->passo(3)};
    std::uint8_t* destinazione[4] = {riferimento.bits(), nullptr, nullptr, nullptr};
    const int passoDestinazione[4] = {static_cast<int>(riferimento.bytesPerLine()), 0, 0, 0};
    sws_scale(scala, sorgenti, passi, 0, fotogramma->altezza(), destinazione, passoDestinazione);
    sws_freeContext(scala);

    // Away from the rounded corners and the notch.
    const QRect dentro(w / 8, h / 6, w * 3 / 4, h * 2 / 3);
    double psnr = 0;
    const bool vicino = finoA([&] {
        const QImage s = schermata().copy(area.translated(f->finestra()->geometry().topLeft()));
        double errore = 0;
        long long n = 0;
        for (int y = dentro.top(); y <= dentro.bottom(); y += 2)
            for (int x = dentro.left(); x <= dentro.right(); x += 2) {
                const QColor a = s.pixelColor(x, y);
                const QColor b = riferimento.pixelColor(x, y);
                for (const int d : {a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue()})
                    errore += d * d;
                n += 3;
            }
        const double mse = errore / static_cast<double>(n);
        psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        return psnr > 30;
    });
    EXPECT_TRUE(vicino) << psnr << " dB";
}

TEST_F(SCFinestraSpecchioX11Test, TurnedSourceLaysTheWindowOutOnceInLandscape) {
    catture["iphone-1"] = lavfi("iphone-1", barre(1170, 2532));
    auto f = apri(iphone);
    ASSERT_TRUE(inDiretta(*f));
    ASSERT_FALSE(f->geometria()->orizzontale);
    const int prima = f->cambiMisura();
    catture["iphone-1"] = lavfi("iphone-1", barre(2532, 1170));
    f->riprendi(iphone);
    ASSERT_TRUE(finoA([&] { return f->cambiMisura() > prima; }));
    EXPECT_TRUE(f->geometria()->orizzontale);
    EXPECT_GT(f->finestra()->width(), f->finestra()->height());
    // More frames of that size lay nothing out again.
    runEventsUntil([] { return false; }, 500ms, &coda);
    EXPECT_EQ(f->cambiMisura(), prima + 1);
}

TEST_F(SCFinestraSpecchioX11Test, EscapeAndCtrlWEachCloseOnce) {
    struct Caso {
        const char* nome;
        Qt::Key tasto;
        Qt::KeyboardModifiers modificatori;
    };
    for (const auto& caso :
         {Caso{"Escape", Qt::Key_Escape, Qt::NoModifier}, Caso{"Ctrl+W", Qt::Key_W, Qt::ControlModifier}}) {
        SCOPED_TRACE(caso.nome);
        MotoreSpecchio motore(coda);
        motore.sorgenteCollegati = [&] { return std::vector<DispositivoUSB>{iphone}; };
        motore.creaFinestra = [&](const DispositivoUSB& d) -> std::shared_ptr<FinestraSpecchio> {
            return SCFinestraSpecchio::crea(d, coda);
        };
        catture["iphone-1"] = lavfi("iphone-1", barre(1170, 2532));
        motore.aggiorna();
        motore.apri(iphone.id, iphone.nome);
        ASSERT_EQ(motore.finestre.size(), 1u);
        auto f = std::dynamic_pointer_cast<SCFinestraSpecchio>(motore.finestre.begin()->second);
        ASSERT_TRUE(f);
        QWidget* w = f->finestra();
        ASSERT_TRUE(finoA([&] { return w->isActiveWindow(); }));
        // Twice before the window goes: the second finds it closed.
        QTest::keyClick(w, caso.tasto, caso.modificatori);
        QTest::keyClick(w, caso.tasto, caso.modificatori);
        EXPECT_TRUE(motore.finestre.empty());
        EXPECT_TRUE(f->chiusa());
        const auto& righe = motore.registroRecente();
        EXPECT_EQ(std::count_if(righe.begin(), righe.end(),
                                [](const std::string& r) {
                                    return r.find("fine dello specchio") != std::string::npos;
                                }),
                  1);
        finoA([&] { return f->finestra() == nullptr; });
    }
}

TEST_F(SCFinestraSpecchioX11Test, DragOnTheBezelMovesTheWindow) {
    catture["iphone-1"] = lavfi("iphone-1", barre(1170, 2532));
    auto f = apri(iphone);
    ASSERT_TRUE(inDiretta(*f));
    TestInputClient input(display);
    ASSERT_TRUE(input.connected());
    QWidget* w = f->finestra();
    ASSERT_TRUE(finoA([&] { return w->isActiveWindow(); }));
    const QPoint prima = w->geometry().topLeft();
    const auto& g = *f->geometria();
    const QPoint presa = prima + QPoint(qRound((g.cornice.rettangolo.x + g.schermo.rettangolo.x) / 2),
                                        qRound(g.cornice.rettangolo.centroY()));
    input.moveTo(static_cast<std::int16_t>(presa.x()), static_cast<std::int16_t>(presa.y()));
    finoA([] { return false; });
    input.button(1, true);
    runEventsUntil([] { return false; }, 200ms, &coda);
    for (int i = 1; i <= 10; ++i) {
        input.moveTo(static_cast<std::int16_t>(presa.x() - 10 * i),
                     static_cast<std::int16_t>(presa.y() + 6 * i));
        runEventsUntil([] { return false; }, 30ms, &coda);
    }
    input.button(1, false);
    EXPECT_TRUE(finoA([&] {
        const QPoint d = w->geometry().topLeft() - prima;
        return std::abs(d.x() + 100) <= 2 && std::abs(d.y() - 60) <= 2;
    })) << (w->geometry().topLeft() - prima).x()
        << ", " << (w->geometry().topLeft() - prima).y();
}

TEST_F(SCFinestraSpecchioX11Test, EscHintOnlyWithTheDiscActiveAndWideEnough) {
    catture["iphone-1"] = lavfi("iphone-1", barre(1170, 2532));
    auto f = apri(iphone);
    ASSERT_TRUE(inDiretta(*f));
    QWidget* w = f->finestra();
    ASSERT_TRUE(finoA([&] { return w->isActiveWindow(); }));
    EXPECT_TRUE(f->rigaEsc()->isHidden()) << "live: no disc, no hint";
    f->dispositivoSparito();
    EXPECT_FALSE(f->tondo()->isHidden());
    EXPECT_FALSE(f->rigaEsc()->isHidden());
    // Under the text, inside the panel.
    EXPECT_TRUE(f->pannello()->geometry().contains(f->rigaEsc()->geometry()));
    fondo->activateWindow();
    EXPECT_TRUE(finoA([&] { return f->rigaEsc()->isHidden(); })) << "focus left";
    f->portaDavanti();
    ASSERT_TRUE(finoA([&] { return !f->rigaEsc()->isHidden(); }));
    // Too narrow a picture for the hint.
    MotoreSpecchio::condiviso().impostaGrandezza(iphone.nome, 0.15);
    f->applicaImpostazioni();
    EXPECT_TRUE(f->rigaEsc()->isHidden()) << f->geometria()->schermo.rettangolo.larghezza;
    EXPECT_FALSE(f->tondo()->isHidden());
}

TEST_F(SCFinestraSpecchioX11Test, UnlistedDeviceShowsNothingAndNeverRestarts) {
    auto f = apri(iphone);
    ASSERT_TRUE(finoA([&] { return f->finestra()->isVisible(); }));
    for (int i = 0; i < 30; ++i) {
        f->ogniSecondo();
        EXPECT_FALSE(f->inCattura()) << i;
    }
    EXPECT_TRUE(f->etichetta()->isHidden());
}

TEST_F(SCFinestraSpecchioX11Test, GhostAfterFiveSilentSecondsOffTheBus) {
    SCFinestraSpecchio::contaTelefoni = [] { return TelefoniSullaUSB::Conteggio{0, false}; };
    auto f = apri(iphone);
    std::vector<std::pair<bool, int>> detti;
    f->suFantasma = [&](bool fantasma, int secondi) { detti.emplace_back(fantasma, secondi); };
    for (int i = 0; i < 6; ++i)
        f->ogniSecondo();
    EXPECT_EQ(detti, (std::vector<std::pair<bool, int>>{{true, 5}}));
    EXPECT_FALSE(f->etichetta()->isHidden());
    EXPECT_EQ(f->etichetta()->text().toStdString(), L10n::text("sc.specchio.attesa"));
    EXPECT_FALSE(f->tondo()->isHidden());
}

// What the accessibility bridge hands a screen reader: the disc and the
// message by name, the window by the device's name.
TEST_F(SCFinestraSpecchioX11Test, DiscAndMessageAreNamedForAssistiveTechnology) {
    auto f = apri(iphone);
    f->dispositivoSparito();
    ASSERT_TRUE(finoA([&] { return f->finestra()->isVisible(); }));
    QAccessibleInterface* disco = QAccessible::queryAccessibleInterface(f->tondo());
    ASSERT_TRUE(disco);
    EXPECT_EQ(disco->role(), QAccessible::Button);
    EXPECT_EQ(disco->text(QAccessible::Name).toStdString(), L10n::text("sc.riga.ferma.specchio"));
    EXPECT_FALSE(disco->state().invisible);
    QAccessibleInterface* testo = QAccessible::queryAccessibleInterface(f->etichetta());
    ASSERT_TRUE(testo);
    EXPECT_EQ(testo->text(QAccessible::Name).toStdString(), L10n::text("sc.specchio.attesa"));
    EXPECT_EQ(f->finestra()->windowTitle().toStdString(), L10n::format("sc.specchio.titolo", {iphone.nome}));
}

TEST_F(SCFinestraSpecchioX11Test, RefusedOpenSaysItCannotRead) {
    catture["iphone-1"] = lavfi("iphone-1", "nessunfiltro=davvero");
    auto f = apri(iphone);
    ASSERT_TRUE(finoA([&] { return !f->etichetta()->isHidden(); }));
    EXPECT_EQ(f->etichetta()->text().toStdString(), L10n::format("sc.specchio.non.leggo", {iphone.nome}));
    EXPECT_FALSE(f->inCattura());
    EXPECT_TRUE(f->tondo()->isHidden());
    for (int i = 0; i < 20; ++i)
        f->ogniSecondo();
    EXPECT_FALSE(f->inCattura()) << "no session, so no restart";
}

TEST_F(SCFinestraSpecchioX11Test, GoneKeepsTheStillUnderTheTextAndComesBackUnderANewId) {
    catture["iphone-1"] = lavfi("iphone-1", barre(1170, 2532));
    auto f = apri(iphone);
    ASSERT_TRUE(inDiretta(*f));
    const auto& g = *f->geometria();
    // Inside the middle bar, above the panel.
    const auto& r = g.schermo.rettangolo;
    const QPoint punto(qRound(r.centroX()), qRound(r.y + 0.3 * r.altezza));
    const auto colore = [&] { return schermata().pixelColor(f->finestra()->geometry().topLeft() + punto); };
    ASSERT_TRUE(finoA([&] { return colore() != QColor(Qt::black); }));
    const QColor diretta = colore();
    // The still is scaled apart from the live picture: within a few levels of it.
    const auto uguale = [&](const QColor& c) {
        return std::abs(c.red() - diretta.red()) <= 8 && std::abs(c.green() - diretta.green()) <= 8 &&
               std::abs(c.blue() - diretta.blue()) <= 8;
    };
    f->dispositivoSparito();
    EXPECT_FALSE(f->inCattura());
    EXPECT_FALSE(f->etichetta()->isHidden());
    EXPECT_FALSE(f->tondo()->isHidden());
    runEventsUntil([] { return false; }, 300ms, &coda);
    EXPECT_TRUE(uguale(colore())) << "the still stays: " << qPrintable(colore().name()) << " after "
                                  << qPrintable(diretta.name());

    catture["iphone-9"] = lavfi("iphone-9", barre(1170, 2532));
    f->riprendi({"iphone-9", iphone.nome});
    EXPECT_TRUE(f->inCattura());
    EXPECT_TRUE(f->etichetta()->isHidden());
    EXPECT_TRUE(f->tondo()->isHidden());
}

TEST_F(SCFinestraSpecchioX11Test, ClosingWhileFramesPourInLeavesNoFrameTask) {
    catture["iphone-1"] = lavfi("iphone-1", "testsrc2=size=1170x2532:rate=60,realtime");
    auto f = apri(iphone);
    ASSERT_TRUE(inDiretta(*f));
    runEventsUntil([] { return false; }, 300ms, &coda);
    f->chiudi();
    EXPECT_FALSE(f->inCattura());
    std::weak_ptr<SCFinestraSpecchio> debole = f;
    finestre.clear();
    f.reset();
    EXPECT_TRUE(debole.expired());
    // What the frame queue posted before the stop finds no window.
    runEventsUntil([] { return false; }, 300ms, &coda);
}

} // namespace
} // namespace orvanto

#include "app/ui/DialoghiAggiornamento.hpp"

#include "app/ui/ApertureRegistrate.hpp"
#include "foundation/L10n.hpp"
#include "support/OffscreenApplication.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

namespace orvanto {
namespace {

class DialoghiAggiornamentoTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { offscreenApplication(); }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static std::vector<QMessageBox*> aperti() {
        std::vector<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
        return boxes;
    }
    static QString qs(const std::string& text) { return QString::fromStdString(text); }
};

TEST_F(DialoghiAggiornamentoTest, AnUpdateShowsItsVersionAsPlainTextAndItsButtonOpensThePage) {
    ApertureRegistrate registro;
    DialoghiAggiornamento dialoghi;
    dialoghi.mostraAggiornamento({"5.0", "<b>5.0</b>", "https://orvanto.example/5.0"});
    auto boxes = aperti();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->windowTitle(), qs(L10n::text("update.dialog.available.title")));
    EXPECT_EQ(boxes[0]->textFormat(), Qt::PlainText);
    EXPECT_TRUE(boxes[0]->text().contains("<b>5.0</b>")) << boxes[0]->text().toStdString();

    QAbstractButton* pagina = nullptr;
    for (QAbstractButton* b : boxes[0]->buttons())
        if (b->text() == qs(L10n::text("update.dialog.available.open"))) pagina = b;
    ASSERT_NE(pagina, nullptr);
    QTest::mouseClick(pagina, Qt::LeftButton);
    ASSERT_EQ(registro.aperte.size(), 1u);
    EXPECT_EQ(registro.aperte[0], QUrl("https://orvanto.example/5.0"));
}

TEST_F(DialoghiAggiornamentoTest, ANewOutcomeReplacesTheDialogStillOpen) {
    DialoghiAggiornamento dialoghi;
    dialoghi.mostraAggiornato();
    dialoghi.mostraErrore({"OrvantoUpdater", 2002});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto boxes = aperti();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->windowTitle(), qs(L10n::text("update.dialog.error.title")));
    EXPECT_TRUE(boxes[0]->text().contains("2002"));
}

} // namespace
} // namespace orvanto


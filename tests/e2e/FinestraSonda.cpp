// A small window for the accessibility harness: a labelled button and a line
// that counts its presses, a row of six one-digit boxes showing the code
// given as the first argument (made right to left, so the tree's order is
// not the screen's), and a combo box of three entries named by its choice.
// A line to type in holds the focus from the start, as an editor's does.
// Each press, each choice, each text typed and each text the CLIPBOARD
// comes to hold (read as a paste reads it) is also written on standard
// output, the log the harness keeps. Ends on SIGTERM as Qt's default does.
//
// With --copia TEXT it first copies TEXT to the CLIPBOARD as an editor does,
// and keeps it offered while it runs; --segreto marks that copy as a
// password manager marks a secret.

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

void scrivi(const char* cosa, const QString& testo) {
    std::printf("%s %s\n", cosa, testo.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList argomenti = application.arguments().mid(1);
    const bool segreto = argomenti.removeAll("--segreto") > 0;
    QString copia;
    bool copiare = false;
    if (const auto i = argomenti.indexOf("--copia"); i >= 0 && i + 1 < argomenti.size()) {
        copiare = true;
        copia = argomenti.takeAt(i + 1);
        argomenti.removeAt(i);
    }
    const QString code = argomenti.isEmpty() ? QString("000000") : argomenti.first();

    QWidget window;
    window.setWindowTitle("Sonda");
    auto* scritto = new QLineEdit(&window);
    scritto->setAccessibleName("Scritto");
    auto* button = new QPushButton("Premi", &window);
    auto* count = new QLabel("Premuto 0 volte", &window);
    auto* digits = new QHBoxLayout;
    for (int i = code.size() - 1; i >= 0; --i) {
        auto* box = new QLabel(code.mid(i, 1), &window);
        box->setFrameShape(QFrame::Box);
        digits->insertWidget(0, box);
    }
    auto* choice = new QComboBox(&window);
    choice->addItems({"Uno", "Due", "Tre"});
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(scritto);
    layout->addWidget(button);
    layout->addWidget(count);
    layout->addLayout(digits);
    layout->addWidget(choice);

    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, [&] {
        ++presses;
        count->setText(QString("Premuto %1 volte").arg(presses));
        std::printf("premuto %d\n", presses);
        std::fflush(stdout);
    });
    QObject::connect(choice, &QComboBox::currentTextChanged, [](const QString& text) { scrivi("scelto", text); });
    QObject::connect(scritto, &QLineEdit::textEdited, [](const QString& text) { scrivi("scritto", text); });

    QClipboard* appunti = QGuiApplication::clipboard();
    QObject::connect(appunti, &QClipboard::dataChanged, [appunti] {
        // Our own copy is not news; someone else's is pasted.
        if (appunti->ownsClipboard()) return;
        scrivi("appunti", appunti->text().replace('\n', "\\n"));
    });
    if (copiare) {
        auto* dati = new QMimeData;
        dati->setText(copia);
        if (segreto) dati->setData("x-kde-passwordManagerHint", "secret");
        appunti->setMimeData(dati);
        scrivi("copiato", copia);
    }

    window.resize(320, 240);
    window.show();
    scritto->setFocus();
    return application.exec();
}

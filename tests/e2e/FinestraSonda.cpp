// A small window for the accessibility harness: a labelled button and a line
// that counts its presses, a row of six one-digit boxes showing the code
// given as the first argument (made right to left, so the tree's order is
// not the screen's), and a combo box of three entries named by its choice.
// Each press and each choice is also written on standard output, the log the
// harness keeps. Ends on SIGTERM as Qt's default does.

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString code = argc > 1 ? QString::fromUtf8(argv[1]) : QString("000000");

    QWidget window;
    window.setWindowTitle("Sonda");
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
    QObject::connect(choice, &QComboBox::currentTextChanged, [](const QString& text) {
        std::printf("scelto %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    window.resize(320, 200);
    window.show();
    return application.exec();
}

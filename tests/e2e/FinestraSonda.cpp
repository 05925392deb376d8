// A small window for the accessibility harness: one labelled button and a
// line that counts its presses. Each press also writes "premuto <n>" on
// standard output, the log the harness keeps. Ends on SIGTERM as Qt's
// default does.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle("Sonda");
    auto* button = new QPushButton("Premi", &window);
    auto* count = new QLabel("Premuto 0 volte", &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(button);
    layout->addWidget(count);
    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, [&] {
        ++presses;
        count->setText(QString("Premuto %1 volte").arg(presses));
        std::printf("premuto %d\n", presses);
        std::fflush(stdout);
    });
    window.resize(320, 160);
    window.show();
    std::printf("sonda pronta\n");
    std::fflush(stdout);
    return application.exec();
}

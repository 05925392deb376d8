// The control window's log view fed 10 000 lines while open, beside a bare
// QPlainTextEdit holding the same 300 lines (maximumBlockCount 300, fed
// appendPlainText), offscreen, in one run. Prints the microseconds per line
// of each slice of 1 000 lines (the two fed in turn, slice by slice, so both
// meet the same load), which shows a cost growing with the lines that went
// by, and the ratio of the totals; the aim is at most 2 and a flat row. The
// event loop runs every 20 lines, so layout and painting of the shown text
// count as they would in the window.
//
//   build/default/bench/LogViewBench
#include "control/ui/PCLogView.hpp"

#include <QApplication>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int righe = 10'000;
constexpr int fetta = 1'000;
constexpr int ogniQuante = 20;

std::string riga(int i) {
    const int s = i % 86'400;
    char ora[16];
    std::snprintf(ora, sizeof ora, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return std::string(ora) + "  Pacchetto " + std::to_string(i) +
           " dal computer Studio di Anna (169.254.12.7)";
}

// Microseconds per line of lines [da, a).
double misura(const std::function<void(int)>& aggiungi, int da, int a) {
    const auto inizio = std::chrono::steady_clock::now();
    for (int i = da; i < a; ++i) {
        aggiungi(i);
        if ((i + 1) % ogniQuante == 0) QCoreApplication::processEvents();
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - inizio).count() /
           (a - da);
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    orvanto::PCLogView vista;
    vista.resize(560, 300);
    vista.setExpanded(true);
    vista.show();
    QPlainTextEdit nudo;
    nudo.setReadOnly(true);
    nudo.setMaximumBlockCount(static_cast<int>(orvanto::PCLogView::massimoRighe));
    nudo.resize(560, 300);
    nudo.show();
    QCoreApplication::processEvents();

    const std::vector<std::string> testi = [] {
        std::vector<std::string> tutte;
        for (int i = 0; i < righe; ++i)
            tutte.push_back(riga(i));
        return tutte;
    }();
    auto nostraRiga = [&](int i) {
        vista.append(testi[static_cast<std::size_t>(i)],
                     i % 7 == 0 ? orvanto::PCLogTone::warning : orvanto::PCLogTone::normal);
    };
    auto rigaNuda = [&](int i) {
        nudo.appendPlainText(QString::fromStdString(testi[static_cast<std::size_t>(i)]));
    };
    std::vector<double> nostra, base;
    for (int da = 0; da < righe; da += fetta) {
        nostra.push_back(misura(nostraRiga, da, da + fetta));
        base.push_back(misura(rigaNuda, da, da + fetta));
    }

    std::printf("%-12s %14s %18s %8s\n", "lines", "PCLogView us", "QPlainTextEdit us", "ratio");
    double somma = 0, sommaBase = 0;
    for (std::size_t i = 0; i < nostra.size(); ++i) {
        std::printf("%5zu-%-6zu %14.1f %18.1f %8.2f\n", i * fetta + 1, (i + 1) * fetta, nostra[i], base[i],
                    nostra[i] / base[i]);
        somma += nostra[i];
        sommaBase += base[i];
    }
    std::printf("all %8d %14.1f %18.1f %8.2f  (held: %zu lines, aim: ratio <= 2, flat)\n", righe,
                somma / nostra.size(), sommaBase / base.size(), somma / sommaBase, vista.lines().size());
    return 0;
}

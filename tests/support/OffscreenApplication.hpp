#pragma once

#include <QApplication>
#include <QStyleFactory>
#include <cstdlib>

namespace orvanto {

// The test process's QApplication on Qt's offscreen platform with the Fusion
// style, made on first call; windows are real widgets without a desktop.
// `piattaforma` may give the platform options (its screens, say).
// Never destroyed: input devices that Qt creates on first use must not
// outlive their application in the exit handlers. Links Qt6::Widgets.
inline QApplication& offscreenApplication(const QString& piattaforma = QStringLiteral("offscreen")) {
    static QApplication* application = [&] {
        ::setenv("QT_QPA_PLATFORM", qPrintable(piattaforma), 1);
        static int argc = 1;
        static char name[] = "orvanto-test";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        return made;
    }();
    return *application;
}

} // namespace orvanto

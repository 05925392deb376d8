#pragma once

// For tests only: answers a modal alert from inside its own event loop.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace orvanto {

// Answers the next modal alert once it is on screen, within the deadline.
inline void rispondiQuandoAppare(const std::function<void(QMessageBox&)>& risposta) {
    const auto scadenza = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto* sonda = new QTimer;
    QObject::connect(sonda, &QTimer::timeout, sonda, [sonda, risposta, scadenza] {
        auto* avviso = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (avviso && avviso->isVisible()) {
            sonda->deleteLater();
            risposta(*avviso);
        } else if (std::chrono::steady_clock::now() > scadenza) {
            sonda->deleteLater();
            ADD_FAILURE() << "no alert appeared";
            // Leaves whatever modal loop runs, so the test ends.
            if (QWidget* modale = QApplication::activeModalWidget()) modale->close();
        }
    });
    sonda->start(20);
}

} // namespace orvanto

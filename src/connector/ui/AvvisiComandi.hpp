#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

class QMessageBox;

namespace orvanto {

// What the commands from outside show: their notices, which never take the
// focus, and their two modal questions. Main thread only.
class AvvisiComandi : public QObject {
public:
    // Notices open at once: a flood of links cannot bury the screen.
    static constexpr std::size_t massimi = 4;

    ~AvvisiComandi() override;

    // Not again while one of the same title and text is open; past the
    // cap, the oldest closes.
    void mostra(const std::string& titolo, const std::string& testo);
    // The button pressed; the last one answers Escape and every other way out.
    static std::size_t domanda(const std::string& titolo, const std::string& testo,
                               const std::vector<std::string>& pulsanti);

    const std::deque<QPointer<QMessageBox>>& avvisiAperti() const { return avvisiAperti_; }

private:
    void chiudi(QMessageBox* avviso);

    std::deque<QPointer<QMessageBox>> avvisiAperti_;
};

} // namespace orvanto

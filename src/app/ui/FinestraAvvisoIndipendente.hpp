#pragma once

#include "app/AvvisoIndipendente.hpp"

#include <memory>

class QMessageBox;

// The window of a notice shown by a process of its own (AvvisoIndipendente):
// the title, the body as plain text and OK; the process ends when it closes.
namespace orvanto::FinestraAvvisoIndipendente {

std::unique_ptr<QMessageBox> crea(const AvvisoIndipendente::Richiesta& avviso);

// The whole of the notice's process: shows the window until the user closes it.
int esegui(int argc, char** argv, const AvvisoIndipendente::Richiesta& avviso);

} // namespace orvanto::FinestraAvvisoIndipendente

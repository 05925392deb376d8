#pragma once

class QBoxLayout;
class QWidget;

namespace orvanto {

// A plain widget holding `layout`, which has no parent yet: no margins,
// `spaziatura` between its items; nested so that each stack can hide whole.
QWidget* pila(QBoxLayout* layout, int spaziatura);

// The status rows' one line: the 19-point indicator, the texts, which take
// the room left, and what the row shows at its end.
void impaginaRigaStato(QWidget& riga, QWidget* indicatore, QWidget* testi, QWidget* coda);

} // namespace orvanto

#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QButtonGroup;
class QFont;
class QString;

namespace orvanto {

// A segmented control: a row of exclusive toggle buttons, one selected at a
// time (none until the first selection).
class Segmenti : public QWidget {
    Q_OBJECT

  public:
    Segmenti(const std::vector<QString>& titoli, const QFont& font, QWidget* parent = nullptr);

    // Called when the user picks a segment, by any means.
    std::function<void()> suScelta;

    // -1 when none is selected.
    int selezionato() const;
    void seleziona(int indice);

  private:
    QButtonGroup* gruppo_;
    bool dalCodice_ = false;
};

} // namespace orvanto

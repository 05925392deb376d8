#pragma once

#include "screen/ui/SCCellaScelta.hpp"

#include <QPointer>
#include <string>

class QLabel;

namespace orvanto {

// One peer's row in the quick picker of file destinations: the screen
// picker's cell with a check mark on the current target.
class FTCellaScelta final : public SCCellaScelta {
  public:
    FTCellaScelta(const std::string& simbolo, const QString& nome, const QString& dettaglio, bool attuale,
                  QWidget* parent = nullptr);

    QLabel* spunta() const { return spunta_; }

  protected:
    void applicaColori() override;

  private:
    QPointer<QLabel> spunta_;
};

} // namespace orvanto

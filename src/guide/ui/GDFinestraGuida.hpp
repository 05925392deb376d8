#pragma once

#include "guide/GDSection.hpp"
#include "guide/ui/GDCollegamenti.hpp"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace orvanto {

class GDPagina;

// The guide's window: the manual (a list of sections, a page each, a search
// across them) and the first-connection wizard, one topic a step. Closing it
// stores where the wizard was and that the guide has been shown.
class GDFinestraGuida final : public QWidget {
  public:
    explicit GDFinestraGuida(QWidget* parent = nullptr);

    void mostraManuale(GDSection sezione, const std::optional<std::string>& ancora);
    // The wizard at `passo`, bounded to its steps.
    void mostraMago(int passo);

    // Run once each time the shown window closes, however it is closed.
    std::function<void()> chiusa;

  protected:
    void closeEvent(QCloseEvent* evento) override;

  private:
    QWidget* costruisciManuale();
    QWidget* costruisciMago();
    QWidget* costruisciPiede();
    GDPagina& pagina(GDSection sezione);
    void cerca(const QString& testo);
    void aggiornaMago();

    QStackedWidget* modi_;
    QLineEdit* ricerca_;
    QListWidget* sezioni_;
    QListWidget* risultati_;
    QLabel* nessunRisultato_;
    QStackedWidget* pagine_;
    QWidget* vistaRisultati_;
    std::array<GDPagina*, gdSectionCount> fatte_{};
    GDSection sezione_ = GDSection::firstConnection;

    std::vector<GDArgomento> passi_;
    int passo_ = 0;
    bool magoAperto_ = false;
    QLabel* numeroPasso_;
    QScrollArea* vistaPasso_;
    QPushButton* indietro_;
    QPushButton* avanti_;
    QPushButton* fine_;
};

} // namespace orvanto

#pragma once

#include "guide/GDSection.hpp"
#include "guide/ui/GDCollegamenti.hpp"

#include <QScrollArea>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace orvanto {

// One section of the guide as a scrolling page: its title and summary,
// then each topic's heading and lines, all plain text.
class GDPagina final : public QScrollArea {
  public:
    GDPagina(GDSection sezione, const std::vector<GDArgomento>& argomenti, QWidget* parent = nullptr);

    GDSection sezione() const { return sezione_; }
    // The page's own views below its topics (a button, a form).
    void aggiungi(QWidget* vista);
    // Brings the topic of `ancora` to the top, or the page's start without
    // one or for an anchor the page does not hold. Kept until the page has
    // its size, so that a page not shown yet opens there.
    void scorriA(const std::optional<std::string>& ancora);

    // One topic's heading and lines, as the wizard shows a step too.
    static QWidget* argomento(const GDArgomento& argomento);

  protected:
    void resizeEvent(QResizeEvent* evento) override;
    void showEvent(QShowEvent* evento) override;

  private:
    void applica();
    void dopoIlLayout();

    GDSection sezione_;
    QVBoxLayout* colonna_;
    std::map<std::string, QWidget*, std::less<>> ancore_;
    std::optional<std::string> ancora_;
    // Until the page has shown at its size once after `scorriA`.
    bool inAttesa_ = false;
};

} // namespace orvanto

#pragma once

#include "foundation/ui/Colori.hpp"

#include <QWidget>
#include <memory>
#include <string>

class QLabel;
class QVBoxLayout;

namespace orvanto::Lockdown {

// The content of an explanatory popover: an icon, a bold title and a
// wrapping text, 300 × 120 points, taller when the text needs it.
class Tendina : public QWidget {
    Q_OBJECT

  public:
    Tendina(std::string chiaveTitolo, std::string chiaveCorpo, std::string simbolo, Colori::Ruolo tinta);

    const std::string& chiaveTitolo() const { return chiaveTitolo_; }
    const std::string& chiaveCorpo() const { return chiaveCorpo_; }
    const std::string& simbolo() const { return simbolo_; }
    Colori::Ruolo tinta() const { return tinta_; }

  protected:
    // Puts a control of a popover of its own kind under the body.
    void sottoIlCorpo(QWidget* widget);

  private:
    QVBoxLayout* layout_;
    std::string chiaveTitolo_;
    std::string chiaveCorpo_;
    std::string simbolo_;
    Colori::Ruolo tinta_;
};

// The Lockdown explanation: red padlock.
std::unique_ptr<Tendina> tendinaPredefinita();
// What Lockdown is: the info symbol in the accent colour.
std::unique_ptr<Tendina> tendinaInfo();

} // namespace orvanto::Lockdown

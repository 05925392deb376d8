#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace orvanto {

// One iPhone or iPad on the USB bus in the start window's mirroring band:
// its symbol, name and link, the button that starts or stops its mirror and
// the gear of its settings window. Whether it is being mirrored is fixed
// when the row is made: the band makes new rows at the engine's next change.
class SPRigaDispositivo : public QWidget {
    Q_OBJECT

  public:
    static constexpr int altezza = 46;

    SPRigaDispositivo(const std::string& id, const std::string& nome, bool inCorso, bool ultima,
                      QWidget* parent = nullptr);

    std::function<void()> suSpecchia;
    std::function<void()> suFerma;
    std::function<void()> suImpostazioni;

    const std::string& id() const { return id_; }
    bool inCorso() const { return inCorso_; }
    // The symbol drawn for the device, by its name ("ipad.landscape", ...).
    const std::string& simbolo() const { return simbolo_; }

    QLabel* nome() const { return nome_; }
    QPushButton* pulsante() const { return pulsante_; }
    QToolButton* ingranaggio() const { return ingranaggio_; }
    // The line under the row; none on the last row.
    QFrame* separatore() const { return separatore_; }

    void premuto();
    void premutoIngranaggio();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    std::string id_;
    bool inCorso_;
    std::string simbolo_;
    QLabel* nome_;
    QPushButton* pulsante_;
    QToolButton* ingranaggio_;
    QFrame* separatore_ = nullptr;
};

} // namespace orvanto

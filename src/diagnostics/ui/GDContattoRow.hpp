#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace orvanto {

class Rotella;
class GDTendinaQR;

// One further way of getting in touch: an icon, a title, a short text, a
// note line, and a button with its spinner.
class GDContattoRow final : public QWidget {
  public:
    GDContattoRow(const std::string& simbolo, const QString& titolo, const QString& testo,
                  const QString& titoloPulsante, bool separatore, std::function<void()> azione,
                  QWidget* parent = nullptr);

    void mostraOccupato(bool occupato);
    // The note's text, none hiding it; an error in the warning colour.
    void mostraNota(const std::optional<QString>& testo, bool errore);
    // Disables the button for the life of the row.
    void blocca();
    // Shows `indirizzo` as a QR code in a popup under the button, and keeps it.
    void mostraQR(const std::string& indirizzo);

    const std::optional<std::string>& indirizzoQR() const { return indirizzoQR_; }
    QPushButton* pulsante() const { return pulsante_; }
    QLabel* nota() const { return nota_; }
    GDTendinaQR* tendinaQR() const { return tendinaQR_; }

  private:
    QLabel* nota_;
    QPushButton* pulsante_;
    Rotella* rotella_;
    QString titoloPulsante_;
    bool ferma_ = false;
    QPointer<GDTendinaQR> tendinaQR_;
    std::optional<std::string> indirizzoQR_;
};

// The popup of a chat link: its QR code and a line on how to use it.
class GDTendinaQR final : public QWidget {
  public:
    explicit GDTendinaQR(const std::string& indirizzo, QWidget* parent = nullptr);

    QLabel* qr() const { return qr_; }

  private:
    QLabel* qr_;
};

} // namespace orvanto

#pragma once

#include <QFrame>
#include <QString>

#include <optional>
#include <string>

namespace orvanto {

// A rounded note box: an icon, an optional title and a body, drawn in the
// colours of its tone.
class GDNoteView final : public QFrame {
  public:
    enum class Tone { blue, amber, green, gray };

    GDNoteView(Tone tono, const std::string& simbolo, const std::optional<QString>& titolo, const QString& testo,
               QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* evento) override;

  private:
    Tone tono_;
};

} // namespace orvanto

#pragma once

#include "control/Tendina.hpp"
#include "foundation/ui/Trasparenza.hpp"

#include <functional>
#include <memory>

class QLabel;
class QWidget;

namespace orvanto {

// The curtain as a window over every screen: frameless, above the others,
// outside the window manager's reach and transparent for input (the grab
// holds the input while away; after an escape, which frees it at once,
// clicks reach the windows beneath until the main queue takes the curtain
// down). Under a compositor it darkens the desk a little; without one a
// see-through window would be opaque, so it is a strip with the line at
// the top of the screen under the pointer.
class TendinaFinestra final : public Tendina {
public:
    // `trasparenza` answers whether see-through pixels show what lies
    // beneath now (a compositor may come and go).
    explicit TendinaFinestra(std::function<bool()> trasparenza = trasparenzaPossibile);
    ~TendinaFinestra() override;

    void mostra() override;
    void scriviEtichetta(const std::string& testo) override;
    void nascondi() override;

    // For tests: the window, made on the first mostra().
    QWidget* finestra() const { return finestra_.get(); }
    QLabel* etichetta() const { return etichetta_; }

private:
    std::function<bool()> trasparenza_;
    std::unique_ptr<QWidget> finestra_;
    QLabel* etichetta_ = nullptr;
};

} // namespace orvanto

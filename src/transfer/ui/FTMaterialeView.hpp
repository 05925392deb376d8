#pragma once

#include "control/ui/PCCardView.hpp"

namespace orvanto {

// The rounded card behind a panel of the transfer window: the pairing
// windows' card, always made with its corner radius (`FTMetrics::cardRadius`
// or `FTMetrics::rowCardRadius`).
class FTMaterialeView : public PCCardView {
  public:
    explicit FTMaterialeView(double cornerRadius, QWidget* parent = nullptr)
        : PCCardView(cornerRadius, parent) {}
};

} // namespace orvanto

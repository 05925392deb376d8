#pragma once

#include "control/ui/PCDecision.hpp"

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace orvanto {

// The sheet of remembered answers, one row each: the user removes one or
// forgets all, and the host hears each change (`onRemove` or `onForgetAll`
// first, then `onChange` with the whole list) and applies it to its store.
// A window-modal dialog: the host presents it with open(); Done, its default
// button, and Return close it.
class PCPermissionsSheetController : public QDialog {
  public:
    PCPermissionsSheetController(std::vector<PCDecision> decisions,
                                 std::optional<std::string> sottotitolo = {},
                                 std::optional<std::string> notaInFondo = {},
                                 std::optional<std::string> titolo = {}, QWidget* parent = nullptr);

    const std::vector<PCDecision>& decisions() const { return decisions_; }

    // The remove button of row `tag`; a tag outside the list does nothing.
    void removeRow(int tag);
    void forgetAll();
    void chiudiFoglio();

    std::function<void(const std::vector<PCDecision>&)> onChange;
    std::function<void(const std::string&)> onRemove;
    std::function<void()> onForgetAll;

  private:
    void rebuild();
    QWidget* riga(const PCDecision& decisione, int indice);

    std::vector<PCDecision> decisions_;
    QScrollArea* scorri_;
    QWidget* lista_;
    QVBoxLayout* listStack_;
};

} // namespace orvanto

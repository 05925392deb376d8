#pragma once

#include <QWidget>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QLabel;
class QMimeData;

namespace orvanto {

class PCLabel;

// The dashed card of the transfer window that takes files dropped from the
// file manager: it tells whether dropping is possible and to whom the items
// would go, and while a drag hovers how many items and bytes it holds. A
// drag shows its hover look over the state it found, which comes back when
// the drag leaves or drops.
class FTDropBoxView : public QWidget {
  public:
    struct Ready {
        std::string recipient;
        bool operator==(const Ready&) const = default;
    };
    // `size` already formatted.
    struct Hovering {
        std::size_t count = 0;
        std::string size;
        bool operator==(const Hovering&) const = default;
    };
    struct Disabled {
        bool operator==(const Disabled&) const = default;
    };
    using State = std::variant<Ready, Hovering, Disabled>;

    explicit FTDropBoxView(QWidget* parent = nullptr);

    const State& state() const { return state_; }
    // Stores `state` and draws it.
    void setState(State state);
    const std::optional<State>& restoreState() const { return restoreState_; }
    bool acceptsDrops() const { return acceptsDrops_; }

    // Run once per drop that brings files, with their paths in the drag's order.
    std::function<void(const std::vector<std::filesystem::path>&)> onDrop;

    // The local files a drag carries.
    static std::vector<std::filesystem::path> urlDiFile(const QMimeData& dati);
    // The bytes of the regular files among `percorsi` (a link counts its
    // target), as a size reads; folders, devices and what cannot be read
    // count nothing. Nothing is opened.
    static std::string misuraTotale(const std::vector<std::filesystem::path>& percorsi);

    PCLabel* title() const { return title_; }
    PCLabel* subtitle() const { return subtitle_; }
    QLabel* icon() const { return icon_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void disegna();
    void ripristina();

    QLabel* icon_;
    PCLabel* title_;
    PCLabel* subtitle_;
    bool acceptsDrops_ = false;
    State state_ = Disabled{};
    std::optional<State> restoreState_;
};

} // namespace orvanto

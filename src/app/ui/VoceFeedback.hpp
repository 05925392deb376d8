#pragma once

#include <QObject>

#include <memory>

class QAction;

namespace orvanto {

class GDWindowController;

// The menu entry that opens the guide at its feedback form.
class VoceFeedback : public QObject {
public:
    explicit VoceFeedback(QObject* parent = nullptr);
    ~VoceFeedback() override;

    QAction* voce() const { return voce_; }

    void clic();

private:
    QAction* voce_;
    // The guide this entry opened itself, kept after the click and replaced
    // by the next; it goes with the entry, while the application still runs
    // (held past it, its window would be torn down after Qt's own end).
    std::unique_ptr<GDWindowController> finestra_;
};

} // namespace orvanto

#pragma once

#include <QObject>

class QAction;

namespace orvanto {

// The menu entry that opens the guide at its feedback form.
class VoceFeedback : public QObject {
public:
    explicit VoceFeedback(QObject* parent = nullptr);

    QAction* voce() const { return voce_; }

    void clic();

private:
    QAction* voce_;
};

} // namespace orvanto

#pragma once

#include <QObject>

#include <functional>
#include <string>

namespace orvanto {

// Without a tray host the application has no icon to live on in: once the
// user closes its last window it quits, as a desktop application without
// one does, rather than run on unseen, and says so as it goes (its log, and
// a notice that outlives it). With a tray it does nothing. Installed on the
// application object; main thread only.
class SenzaVassoio final : public QObject {
public:
    struct Azioni {
        // Whether a tray host shows our icon now.
        std::function<bool()> vassoio;
        // Tells the user, title and body; the notice stays after the process.
        std::function<void(const std::string&, const std::string&)> avvisa;
        std::function<void()> esci;
    };

    explicit SenzaVassoio(Azioni azioni);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dopoChiusura();

    Azioni azioni_;
    bool uscendo_ = false;
};

} // namespace orvanto

#include "app/ui/PonteCodaPrincipale.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace orvanto {
namespace {

// What a wake-up from another thread reaches: the bridge while it lives. It
// outlives the bridge for a wake-up still under way.
struct Porta {
    std::mutex mutex;
    std::function<void()> sveglia;
};

} // namespace

struct PonteCodaPrincipale::Impl {
    explicit Impl(MainQueue& coda) : coda(coda) {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &contesto, [this] { svuota(); });
    }

    // From any thread. Many posts before one drain ask for one drain.
    void sveglia() {
        if (programmato.exchange(true)) return;
        QMetaObject::invokeMethod(&contesto, [this] { svuota(); }, Qt::QueuedConnection);
    }

    void svuota() {
        programmato = false;
        auto next = coda.drain();
        if (!next) {
            timer.stop();
            return;
        }
        using std::chrono::milliseconds;
        const auto wait = std::min(std::chrono::ceil<milliseconds>(*next), milliseconds(24 * 3600 * 1000));
        timer.start(wait);
    }

    MainQueue& coda;
    QObject contesto;
    QTimer timer;
    std::atomic<bool> programmato{false};
    std::shared_ptr<Porta> porta = std::make_shared<Porta>();
};

PonteCodaPrincipale::PonteCodaPrincipale(MainQueue& coda) : impl_(std::make_unique<Impl>(coda)) {
    Impl* impl = impl_.get();
    impl->porta->sveglia = [impl] { impl->sveglia(); };
    coda.setWakeUp([porta = impl->porta] {
        std::lock_guard guard(porta->mutex);
        if (porta->sveglia) porta->sveglia();
    });
    // Work queued before the bridge existed.
    impl->sveglia();
}

PonteCodaPrincipale::~PonteCodaPrincipale() {
    impl_->coda.setWakeUp({});
    std::lock_guard guard(impl_->porta->mutex);
    impl_->porta->sveglia = nullptr;
}

} // namespace orvanto

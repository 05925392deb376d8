#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace orvanto {

// libavcodec's own lines, in our log and within bounds: a broken stream
// makes it write for every bad unit, and asks for samples on the way.
namespace LibavLog {

// From here on, for the whole process: only its errors, tagged
// "libavcodec", at most righePerSecondo a second. Any number of calls.
void instrada();

inline constexpr int righePerSecondo = 10;

// libav's log callback counts an error about `oggetto` for its watches.
void contaErrore(const void* oggetto);

// The errors libavcodec reports about one of its objects (a decoder's
// context), from whichever thread its work runs on, while the watch lives:
// a decoder on slice threads conceals a broken slice and marks nothing on
// the picture, but it says so.
class Sorveglianza {
public:
    explicit Sorveglianza(const void* oggetto);
    ~Sorveglianza();
    Sorveglianza(const Sorveglianza&) = delete;
    Sorveglianza& operator=(const Sorveglianza&) = delete;

    // The errors reported since the last call.
    int prendiErrori();

private:
    friend void contaErrore(const void* oggetto);
    const void* const oggetto_;
    std::atomic<int> errori_{0};
};

} // namespace LibavLog

// At most a number of lines each second; the lines held back are counted
// and told before the next one that passes. Safe from any thread.
class LimiteRighe {
public:
    using Adesso = std::function<std::chrono::steady_clock::time_point()>;

    explicit LimiteRighe(int perSecondo, Adesso adesso = &std::chrono::steady_clock::now);

    // Whether a line may be written now; `taciute` is set to the lines held
    // back since the last one written, to be told first.
    bool ammetti(int& taciute);

private:
    const int perSecondo_;
    const Adesso adesso_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point inizio_{};
    int scritte_ = 0;
    int trattenute_ = 0;
};

} // namespace orvanto

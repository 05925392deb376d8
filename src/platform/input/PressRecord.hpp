#pragma once

#include "platform/input/EventPoster.hpp"

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvanto {

class DispatchQueue;

// What this process holds down through XTest on one X server, kept in a
// small file of the user's runtime folder. Keys and buttons pressed through
// XTest stay down when the process that pressed them is killed: the next run
// reads the file and lets go of those, and of nothing that another XTest
// client holds (an on-screen keyboard, a script).
//
// A change of what is held costs its caller a lock and at most the wake of
// the record's own thread, which writes the latest state (a temporary file
// renamed over the record; no file while nothing is held). Any thread.
class PressRecord {
  public:
    // This process's record for the X server `display` (DISPLAY when empty),
    // shared by every poster on that server. Without a private runtime
    // folder it keeps no file and knows nothing of an earlier run (said once).
    static std::shared_ptr<PressRecord> of(const std::string& display);

    // Kept in `file`; none: in memory only. What the file lists is taken as
    // held, by an earlier run; a file that is no record is ignored (said).
    explicit PressRecord(std::optional<std::filesystem::path> file);
    // Writes what is still pending.
    ~PressRecord();
    PressRecord(const PressRecord&) = delete;
    PressRecord& operator=(const PressRecord&) = delete;

    void key(std::uint8_t keycode, bool down);
    void button(std::uint8_t button, bool down);
    // Held as far as the record knows, in ascending order.
    HeldByXTest recorded() const;
    // Those are no longer held by us.
    void forget(const HeldByXTest& released);
    // Returns once the file says what is recorded now.
    void flush();

    // $XDG_RUNTIME_DIR when it names a folder of this user's that nobody
    // else may enter; none otherwise.
    static std::optional<std::filesystem::path> runtimeFolder();
    // "orvanto-xtest-" and the server's name without its screen number,
    // characters other than letters, digits, '.', ':' and '-' as '_'.
    static std::string fileName(const std::string& display);

    struct Held {
        std::bitset<256> keys;
        std::bitset<256> buttons;
        friend bool operator==(const Held&, const Held&) = default;
    };

  private:
    // With the lock held.
    void changed();
    // On the record's thread.
    void write();

    const std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    Held held_;
    bool pending_ = false;
    // On the record's thread once it runs.
    Held written_;
    bool failureSaid_ = false;
    // Last: gone first, its pending write done while the rest still lives.
    std::unique_ptr<DispatchQueue> queue_;
};

} // namespace orvanto

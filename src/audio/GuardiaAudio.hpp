#pragma once

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace orvanto {

// Whoever undoes the capture's changes to the sound server if this process
// dies without stopping (a crash, SIGKILL): a process of our own executable,
// run again with `argomento`, in a session of its own (so that Ctrl+C or a
// hang-up of the terminal misses it), whose standard input is a pipe we hold.
// At its end of file it restores our session sinks and exits.
class GuardiaAudio {
public:
    static constexpr const char* argomento = "--orvanto-guardia-audio";

    virtual ~GuardiaAudio() = default;

    // 0 when a guard runs (started now when there is none or it died), else
    // the errno of the failed start.
    virtual int assicura() = 0;

    // The guard run as `eseguibile` (empty: this process's own image, even
    // once its file is replaced or removed) on the sound server `server`
    // (empty: the user's default).
    static std::shared_ptr<GuardiaAudio> processo(std::string server, std::string eseguibile = {});

    // The guard's own body, for main to call first when its first argument is
    // `argomento`. It ends the process (_exit) within a few seconds of its
    // owner's end, whatever the sound server does.
    [[noreturn]] static void esegui(const std::vector<std::string>& argomenti);
};

} // namespace orvanto

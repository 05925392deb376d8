// What the record of held keys costs a key's press and release on the
// injector's path: the record kept in a file (the change handed to its own
// thread; in a burst, or with the thread woken at each change as a user
// types), the same record in memory only (its lock alone), and the file
// written on the caller's thread at every change (a temporary file renamed
// over it), the way the record avoids. The file lies in $XDG_RUNTIME_DIR
// when it is set, else in a temporary folder. The poster tells the record
// after the event has gone to the X server, so none of this delays a key.
// Aim: a burst within a tenth of a microsecond of the record in memory, a
// change that wakes the writer a few microseconds, well below the written
// file's tens.
//
//   build/default/bench/PressRecordBench

#include "platform/input/PressRecord.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

using namespace orvanto;

namespace {

std::filesystem::path folder() {
    static const std::filesystem::path made = [] {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::string pattern =
            (runtime && *runtime ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path()) /
            "orvanto-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return made;
}

void pressAndRelease(PressRecord& record, benchmark::State& state) {
    for (auto _ : state) {
        record.key(50, true);
        record.key(50, false);
    }
    record.flush();
}

void recordInAFile(benchmark::State& state) {
    PressRecord record(folder() / "record");
    pressAndRelease(record, state);
}

// As a user types: the writer has caught up and gone to sleep before the
// next change, so each change wakes it. Only the two calls are timed.
void recordInAFileWrittenBetweenChanges(benchmark::State& state) {
    PressRecord record(folder() / "record");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        record.key(50, true);
        auto taken = std::chrono::steady_clock::now() - start;
        record.flush();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const auto again = std::chrono::steady_clock::now();
        record.key(50, false);
        taken += std::chrono::steady_clock::now() - again;
        record.flush();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        state.SetIterationTime(std::chrono::duration<double>(taken).count());
    }
}

void recordInMemory(benchmark::State& state) {
    PressRecord record(std::nullopt);
    pressAndRelease(record, state);
}

void fileWrittenAtEveryChange(benchmark::State& state) {
    const auto file = folder() / "written";
    const auto temporary = folder() / "written.tmp";
    const std::string held = "orvanto xtest 1\nkeys 50\nbuttons\n";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, held.data(), held.size()) < 0) std::abort();
        ::close(fd);
        ::rename(temporary.c_str(), file.c_str());
        ::unlink(file.c_str());
    }
}

BENCHMARK(recordInAFile);
BENCHMARK(recordInAFileWrittenBetweenChanges)->UseManualTime();
BENCHMARK(recordInMemory);
BENCHMARK(fileWrittenAtEveryChange);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder());
}

#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace orvanto {

class WorkQueue;

// Fetches https: addresses. Transfers run on a thread of their own; each
// result is posted to the queue given at construction. The peer's certificate
// and name are always verified; plain http:, redirects to anything but
// https: and bodies above a request's cap all fail.
class Http {
public:
    struct Options {
        // Certificate authorities to trust instead of the system's (tests).
        std::filesystem::path caFile;
    };

    struct Request {
        std::string url;
        std::size_t maxBytes = 1 << 20;
        std::chrono::milliseconds timeLimit{30'000};
    };

    struct Response {
        long status = 0;
        std::string body;
    };

    struct Error {
        enum class Kind {
            invalidAddress, // not an https: address
            notAuthentic,   // the certificate or the peer's name did not verify
            timedOut,
            tooLarge,
            httpStatus,     // the server answered, but not with 2xx
            unreachable,    // the host was not resolved or connected, or the line broke
            network,        // anything else on the way
        };
        Kind kind;
        long status = 0;    // for httpStatus
        std::string detail; // for logs, never for decisions
    };

    using Result = std::variant<Response, Error>;
    using Completion = std::function<void(Result)>;

    explicit Http(WorkQueue& results, Options options = {});
    // Aborts every transfer in flight; completions not yet run never run.
    // Only on the results queue's thread.
    ~Http();
    Http(const Http&) = delete;
    Http& operator=(const Http&) = delete;

    // A GET of `request.url`; `completion` runs once, on the results queue,
    // unless this object is destroyed first.
    void get(Request request, Completion completion);
    // A POST of `json` to `request.url` as "application/json". Every status
    // the server answers with is a Response; only the way there fails.
    void post(Request request, std::string json, Completion completion);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace orvanto

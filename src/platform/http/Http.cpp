#include "platform/http/Http.hpp"

#include <cstdlib>

#include "platform/dispatch/WorkQueue.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace orvanto {
namespace {

struct Transfer {
    Http::Request request;
    Http::Completion completion;
    std::optional<std::string> json; // a POST's body
    curl_slist* headers = nullptr;
    CURL* easy = nullptr;
    std::string body;
    bool overflow = false;
    char errorText[CURL_ERROR_SIZE] = {};
};

size_t keep(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (bytes > transfer.request.maxBytes - transfer.body.size()) {
        transfer.overflow = true;
        return 0; // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer.body.append(data, bytes);
    return bytes;
}

Http::Error::Kind kindOf(CURLcode code, const Transfer& transfer) {
    using Kind = Http::Error::Kind;
    if (transfer.overflow || code == CURLE_FILESIZE_EXCEEDED) return Kind::tooLarge;
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return Kind::invalidAddress;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CACERT_BADFILE: return Kind::notAuthentic;
    case CURLE_OPERATION_TIMEDOUT: return Kind::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return Kind::unreachable;
    default: return Kind::network;
    }
}

} // namespace

struct Http::Impl {
    WorkQueue& results;
    Options options;
    CURLM* multi = nullptr;
    std::mutex mutex;
    std::vector<std::unique_ptr<Transfer>> incoming; // under mutex
    bool stopping = false;                           // under mutex
    std::vector<std::unique_ptr<Transfer>> running;  // loop thread only
    std::thread loop;
    // Held by the results queue's thread only: completions posted before the
    // owner went away see it expired and are dropped.
    std::shared_ptr<int> alive = std::make_shared<int>();

    Impl(WorkQueue& queue, Options opts) : results(queue), options(std::move(opts)) {
        // As OpenSSL's own tools do, SSL_CERT_FILE names the authorities to
        // trust in place of the system's (a private update server).
        const char* file = std::getenv("SSL_CERT_FILE");
        if (options.caFile.empty() && file && *file) options.caFile = file;
    }

    void start(Transfer& transfer) {
        CURL* easy = curl_easy_init();
        transfer.easy = easy;
        const auto limit = static_cast<long>(transfer.request.timeLimit.count());
        curl_easy_setopt(easy, CURLOPT_URL, transfer.request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caFile.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
            curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        }
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limit);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, limit);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.request.maxBytes));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        if (transfer.json) {
            transfer.headers = curl_slist_append(nullptr, "Content-Type: application/json");
            // No "Expect: 100-continue" for larger bodies: the one header is the type.
            transfer.headers = curl_slist_append(transfer.headers, "Expect:");
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.json->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.json->data());
        }
        curl_multi_add_handle(multi, easy);
    }

    void release(Transfer& transfer) {
        curl_multi_remove_handle(multi, transfer.easy);
        curl_easy_cleanup(transfer.easy);
        curl_slist_free_all(transfer.headers);
    }

    Result resultOf(Transfer& transfer, CURLcode code) {
        if (code != CURLE_OK) {
            std::string detail = transfer.errorText[0] ? transfer.errorText : curl_easy_strerror(code);
            return Error{kindOf(code, transfer), 0, std::move(detail)};
        }
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        if (!transfer.json && (status < 200 || status > 299))
            return Error{Error::Kind::httpStatus, status, "HTTP " + std::to_string(status)};
        return Response{status, std::move(transfer.body)};
    }

    void finish(CURL* easy, CURLcode code) {
        auto it = std::find_if(running.begin(), running.end(), [&](const auto& t) { return t->easy == easy; });
        if (it == running.end()) return;
        std::unique_ptr<Transfer> transfer = std::move(*it);
        running.erase(it);
        Result result = resultOf(*transfer, code);
        release(*transfer);
        results.async([token = std::weak_ptr<int>(alive), completion = std::move(transfer->completion),
                       result = std::move(result)]() mutable {
            if (token.lock()) completion(std::move(result));
        });
    }

    void enqueue(std::unique_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex);
            incoming.push_back(std::move(transfer));
        }
        curl_multi_wakeup(multi);
    }

    void run() {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                for (auto& transfer : incoming) {
                    start(*transfer);
                    running.push_back(std::move(transfer));
                }
                incoming.clear();
            }
            int active = 0;
            curl_multi_perform(multi, &active);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        for (auto& transfer : running) release(*transfer);
        running.clear();
    }
};

Http::Http(WorkQueue& results, Options options) : impl_(std::make_unique<Impl>(results, std::move(options))) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    impl_->multi = curl_multi_init();
    impl_->loop = std::thread([impl = impl_.get()] { impl->run(); });
}

Http::~Http() {
    impl_->alive.reset();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    curl_multi_wakeup(impl_->multi);
    impl_->loop.join();
    curl_multi_cleanup(impl_->multi);
}

void Http::get(Request request, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);
    impl_->enqueue(std::move(transfer));
}

void Http::post(Request request, std::string json, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->json = std::move(json);
    transfer->completion = std::move(completion);
    impl_->enqueue(std::move(transfer));
}

} // namespace orvanto

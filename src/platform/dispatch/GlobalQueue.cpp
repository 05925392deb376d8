#include "platform/dispatch/GlobalQueue.hpp"

#include "platform/dispatch/Deadlines.hpp"

#include <pthread.h>

#include <string>
#include <system_error>
#include <thread>

namespace orvanto::GlobalQueue {

bool async(std::string_view label, std::function<void()> work) {
    try {
        std::thread([label = std::string(label), work = std::move(work)] {
            pthread_setname_np(pthread_self(), label.substr(0, 15).c_str());
            runWork(label, work);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace orvanto::GlobalQueue

#include "platform/input/ActiveWindow.hpp"
#include "platform/input/EventPoster.hpp"
#include "platform/input/EventTap.hpp"
#include "platform/input/RawInput.hpp"

namespace orvanto {

std::shared_ptr<RawInput> RawInput::x11(std::string) {
    return nullptr;
}

RawInput& RawInput::shared() {
    static std::shared_ptr<RawInput> input = x11();
    return *input;
}

std::shared_ptr<EventTap> EventTap::x11(std::string) {
    return nullptr;
}

std::shared_ptr<EventPoster> EventPoster::x11(std::string) {
    return nullptr;
}

std::shared_ptr<ActiveWindow> ActiveWindow::x11(std::string) {
    return nullptr;
}

} // namespace orvanto

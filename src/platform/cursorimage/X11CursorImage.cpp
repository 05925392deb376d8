#include "platform/cursorimage/CursorImage.hpp"
#include "platform/displays/X11DisplayQuery.hpp"

#include <xcb/xfixes.h>

namespace orvanto {
namespace {

using namespace X11DisplayQuery;

// Cursor-change events arrive on a connection of the layer's own, which
// nothing else reads, so that serial() can drain it without waiting.
class X11CursorImage final : public CursorImage {
  public:
    X11CursorImage(Connection connection, std::uint8_t firstEvent)
        : connection_(std::move(connection)), firstEvent_(firstEvent) {}

    std::optional<std::uint32_t> serial() override {
        auto* c = connection_.get();
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == firstEvent_ + XCB_XFIXES_CURSOR_NOTIFY)
                serial_ = reinterpret_cast<xcb_xfixes_cursor_notify_event_t*>(event)->cursor_serial;
            std::free(event);
        }
        return serial_;
    }

    std::optional<CursorPixels> image() override {
        auto* c = connection_.get();
        Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
        if (!reply) return std::nullopt;
        const int length = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
        if (length < 0 || static_cast<std::size_t>(length) != std::size_t{reply->width} * reply->height)
            return std::nullopt;
        const std::uint32_t* data = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
        CursorPixels pixels;
        pixels.serial = reply->cursor_serial;
        pixels.width = reply->width;
        pixels.height = reply->height;
        pixels.hotX = reply->xhot;
        pixels.hotY = reply->yhot;
        pixels.argb.assign(data, data + length);
        return pixels;
    }

  private:
    Connection connection_;
    std::uint8_t firstEvent_;
    std::optional<std::uint32_t> serial_;
};

} // namespace

std::unique_ptr<CursorImage> CursorImage::xfixes(const std::string& name) {
    Connection connection;
    int screenNumber = 0;
    try {
        connection = connect(name, &screenNumber);
        auto* c = connection.get();
        const auto* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (!extension || !extension->present) return nullptr;
        // Cursor events and images need version 2; the server answers in the
        // version the client says it speaks.
        Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
        if (!version || version->major_version < 2) return nullptr;
        xcb_xfixes_select_cursor_input(c, screenOf(c, screenNumber)->root,
                                       XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        xcb_flush(c);
        if (xcb_connection_has_error(c)) return nullptr;
        return std::make_unique<X11CursorImage>(std::move(connection), extension->first_event);
    } catch (const DisplaysError&) {
        return nullptr;
    }
}

} // namespace orvanto

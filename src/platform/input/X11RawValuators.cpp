#include "platform/input/X11RawValuators.hpp"

namespace orvanto {

namespace {

double value(const xcb_input_fp3232_t& fixed) {
    return fixed.integral + fixed.frac / 4294967296.0;
}

// The server spreads an absolute axis from its min to one past its max.
double pixelsPerUnit(const xcb_input_valuator_class_t* valuator, double desktop) {
    const double range = value(valuator->max) + 1 - value(valuator->min);
    return valuator->mode == XCB_INPUT_VALUATOR_MODE_ABSOLUTE && range > 1 ? desktop / range : 0;
}

double moved(double at, std::optional<double>& before, double scale, bool fresh) {
    const double move = before && !fresh ? (at - *before) * scale : 0;
    before = at;
    return move;
}

} // namespace

AxesTable axesOf(const xcb_input_xi_query_device_reply_t* devices, const AxisLabels& labels, double desktopWidth,
                 double desktopHeight) {
    AxesTable table{};
    for (auto device = xcb_input_xi_query_device_infos_iterator(devices); device.rem;
         xcb_input_xi_device_info_next(&device)) {
        if (device.data->deviceid >= deviceLimit)
            continue;
        Axes& axes = table[device.data->deviceid];
        for (auto it = xcb_input_xi_device_info_classes_iterator(device.data); it.rem;
             xcb_input_device_class_next(&it)) {
            if (it.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) {
                const auto* valuator = reinterpret_cast<const xcb_input_valuator_class_t*>(it.data);
                if (valuator->label && (valuator->label == labels.relX || valuator->label == labels.absX))
                    axes.x = valuator->number;
                else if (valuator->label && (valuator->label == labels.relY || valuator->label == labels.absY))
                    axes.y = valuator->number;
            } else if (it.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL &&
                       axes.scrollCount < axes.scrolls.size()) {
                const auto* scroll = reinterpret_cast<const xcb_input_scroll_class_t*>(it.data);
                const double increment = value(scroll->increment);
                if (increment != 0)
                    axes.scrolls[axes.scrollCount++] = {
                        scroll->number, scroll->scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL, increment};
            }
        }
        for (auto it = xcb_input_xi_device_info_classes_iterator(device.data); it.rem;
             xcb_input_device_class_next(&it)) {
            if (it.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR)
                continue;
            const auto* valuator = reinterpret_cast<const xcb_input_valuator_class_t*>(it.data);
            if (valuator->number == axes.x)
                axes.xScale = pixelsPerUnit(valuator, desktopWidth);
            else if (valuator->number == axes.y)
                axes.yScale = pixelsPerUnit(valuator, desktopHeight);
        }
    }
    return table;
}

void readValuators(const xcb_input_raw_button_press_event_t* raw, const Axes& axes, LastPosition& last,
                   RawEvent& event) {
    const bool fresh = raw->time - last.time > newContact;
    last.time = raw->time;
    const std::uint32_t* mask = xcb_input_raw_button_press_valuator_mask(raw);
    const xcb_input_fp3232_t* values = xcb_input_raw_button_press_axisvalues(raw);
    const int count = xcb_input_raw_button_press_axisvalues_length(raw);
    int next = 0;
    for (int number = 0; number < raw->valuators_len * 32 && next < count; ++number) {
        if (!(mask[number / 32] & (1u << (number % 32))))
            continue;
        const double v = value(values[next++]);
        bool scroll = false;
        for (std::size_t i = 0; i < axes.scrollCount; ++i) {
            const auto& axis = axes.scrolls[i];
            if (axis.number != number)
                continue;
            scroll = true;
            (axis.vertical ? event.scrollVertical : event.scrollHorizontal) += v / axis.increment;
        }
        if (scroll)
            continue;
        if (number == axes.x) {
            event.hasX = true;
            event.dx = axes.xScale > 0 ? moved(v, last.x, axes.xScale, fresh) : v;
        } else if (number == axes.y) {
            event.hasY = true;
            event.dy = axes.yScale > 0 ? moved(v, last.y, axes.yScale, fresh) : v;
        }
    }
}

} // namespace orvanto

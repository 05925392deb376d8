#include "platform/capturedevices/BusUSB.hpp"

#include "platform/capturedevices/Udev.hpp"

namespace orvanto::BusUSB {

std::optional<std::vector<DispositivoSulBus>> dispositivi() {
    const UdevPtr udev(udev_new());
    if (!udev) return std::nullopt;
    const UdevEnumeratePtr elenco(udev_enumerate_new(udev.get()));
    if (!elenco || udev_enumerate_add_match_subsystem(elenco.get(), "usb") < 0 ||
        udev_enumerate_add_match_property(elenco.get(), "DEVTYPE", "usb_device") < 0 ||
        udev_enumerate_scan_devices(elenco.get()) < 0)
        return std::nullopt;
    std::vector<DispositivoSulBus> trovati;
    udev_list_entry* voce = nullptr;
    udev_list_entry_foreach(voce, udev_enumerate_get_list_entry(elenco.get())) {
        const UdevDevicePtr dispositivo(udev_device_new_from_syspath(udev.get(), udev_list_entry_get_name(voce)));
        if (dispositivo) trovati.push_back(descrizioneUSB(dispositivo.get()));
    }
    return trovati;
}

} // namespace orvanto::BusUSB

#include "platform/capturedevices/CaptureDevices.hpp"

#include "platform/capturedevices/NomeUdev.hpp"
#include "platform/capturedevices/Udev.hpp"
#include "platform/dispatch/HandlerGate.hpp"
#include "platform/dispatch/WorkQueue.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace orvanto {

namespace {

std::string proprieta(udev_device* d, const char* nome) { return nomeUdev(udev_device_get_property_value(d, nome)); }

const char* syspathUSB(udev_device* d) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device");
    return usb ? udev_device_get_syspath(usb) : nullptr;
}

// The sound card hanging from the same USB device, if any.
std::optional<SchedaSuono> schedaDi(udev* u, const char* usb) {
    const UdevEnumeratePtr elenco(udev_enumerate_new(u));
    if (!elenco || udev_enumerate_add_match_subsystem(elenco.get(), "sound") < 0 ||
        udev_enumerate_add_match_sysname(elenco.get(), "card*") < 0 || udev_enumerate_scan_devices(elenco.get()) < 0)
        return std::nullopt;
    udev_list_entry* voce = nullptr;
    udev_list_entry_foreach(voce, udev_enumerate_get_list_entry(elenco.get())) {
        const UdevDevicePtr scheda(udev_device_new_from_syspath(u, udev_list_entry_get_name(voce)));
        const char* suo = scheda ? syspathUSB(scheda.get()) : nullptr;
        if (!suo || std::strcmp(suo, usb) != 0) continue;
        const std::string_view nome = udev_device_get_sysname(scheda.get());
        int numero = 0;
        const auto cifre = nome.substr(4);
        if (std::from_chars(cifre.data(), cifre.data() + cifre.size(), numero).ec != std::errc{}) continue;
        return SchedaSuono{proprieta(scheda.get(), "ID_PATH"), udev_device_get_devpath(scheda.get()), numero};
    }
    return std::nullopt;
}

class Osservazione final : public OsservazioneDispositivi {
public:
    Osservazione(UdevPtr u, UdevMonitorPtr monitor, int sveglia, WorkQueue& coda, std::function<void()> fatto)
        : udev_(std::move(u)), monitor_(std::move(monitor)), sveglia_(sveglia), coda_(coda),
          fatto_(std::make_shared<std::function<void()>>(std::move(fatto))), porta_(std::make_shared<HandlerGate>()),
          filo_([this] { leggi(); }) {}

    ~Osservazione() override {
        const std::uint64_t uno = 1;
        (void)!write(sveglia_, &uno, sizeof uno);
        filo_.join();
        porta_->cancel();
        close(sveglia_);
    }

private:
    void leggi() {
        pollfd attese[] = {{udev_monitor_get_fd(monitor_.get()), POLLIN, 0}, {sveglia_, POLLIN, 0}};
        while (poll(attese, 2, -1) >= 0 || errno == EINTR) {
            if (attese[1].revents) return;
            if (!(attese[0].revents & POLLIN)) continue;
            const UdevDevicePtr d(udev_monitor_receive_device(monitor_.get()));
            const char* azione = d ? udev_device_get_action(d.get()) : nullptr;
            if (!azione || (std::strcmp(azione, "add") != 0 && std::strcmp(azione, "remove") != 0)) continue;
            coda_.async([porta = porta_, fatto = fatto_] {
                if (!porta->enter()) return;
                (*fatto)();
                porta->leave();
            });
        }
    }

    UdevPtr udev_;
    UdevMonitorPtr monitor_;
    int sveglia_;
    WorkQueue& coda_;
    std::shared_ptr<std::function<void()>> fatto_;
    std::shared_ptr<HandlerGate> porta_;
    std::thread filo_;
};

} // namespace

std::vector<DispositivoCattura> CaptureDevices::elenco(const SorgentiAudio& sorgentiDelServer) {
    std::vector<DispositivoCattura> trovati;
    // Asked once, at the first sound card.
    std::optional<std::optional<std::vector<SorgenteAudio>>> sorgenti;
    const UdevPtr u(udev_new());
    if (!u) return trovati;
    const UdevEnumeratePtr elenco(udev_enumerate_new(u.get()));
    if (!elenco || udev_enumerate_add_match_subsystem(elenco.get(), "video4linux") < 0 ||
        udev_enumerate_scan_devices(elenco.get()) < 0)
        return trovati;
    udev_list_entry* voce = nullptr;
    udev_list_entry_foreach(voce, udev_enumerate_get_list_entry(elenco.get())) {
        const UdevDevicePtr d(udev_device_new_from_syspath(u.get(), udev_list_entry_get_name(voce)));
        if (!d || !udev_device_get_devnode(d.get())) continue;
        // A UVC device also has a metadata node, which cannot capture.
        if (proprieta(d.get(), "ID_V4L_CAPABILITIES").find(":capture:") == std::string::npos) continue;
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(d.get(), "usb", "usb_device");
        if (!usb) continue;
        DispositivoCattura dispositivo;
        dispositivo.id = proprieta(d.get(), "ID_SERIAL");
        if (dispositivo.id.empty()) dispositivo.id = proprieta(d.get(), "ID_PATH");
        if (dispositivo.id.empty()) dispositivo.id = nomeUdev(udev_device_get_syspath(usb));
        dispositivo.nome = proprieta(d.get(), "ID_V4L_PRODUCT");
        if (dispositivo.nome.empty()) dispositivo.nome = nomeUdev(udev_device_get_sysattr_value(d.get(), "name"));
        dispositivo.nodo = udev_device_get_devnode(d.get());
        dispositivo.usb = descrizioneUSB(usb);
        if (const auto scheda = schedaDi(u.get(), udev_device_get_syspath(usb))) {
            if (!sorgenti)
                sorgenti = sorgentiDelServer ? sorgentiDelServer() : SystemAudioTap::condivisa()->sorgenti();
            dispositivo.ingressoAudio = ingressoAudio(*scheda, *sorgenti);
        }
        const bool giaVisto = std::any_of(trovati.begin(), trovati.end(),
                                          [&](const DispositivoCattura& altro) { return altro.id == dispositivo.id; });
        if (!giaVisto) trovati.push_back(std::move(dispositivo));
    }
    return trovati;
}

std::unique_ptr<OsservazioneDispositivi> CaptureDevices::osserva(WorkQueue& coda, std::function<void()> fatto) {
    UdevPtr u(udev_new());
    if (!u) return nullptr;
    UdevMonitorPtr monitor(udev_monitor_new_from_netlink(u.get(), "udev"));
    if (!monitor) return nullptr;
    for (const char* sottosistema : {"video4linux", "sound", "usb"})
        if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), sottosistema, nullptr) < 0) return nullptr;
    if (udev_monitor_enable_receiving(monitor.get()) < 0) return nullptr;
    const int sveglia = eventfd(0, EFD_CLOEXEC);
    if (sveglia < 0) return nullptr;
    return std::make_unique<Osservazione>(std::move(u), std::move(monitor), sveglia, coda, std::move(fatto));
}

} // namespace orvanto

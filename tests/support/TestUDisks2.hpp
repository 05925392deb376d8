#pragma once

// For tests only: a udisks2 of our own on the system bus (a TestBus made the
// system bus). It lists the drives it was given, each with one partition,
// through the object manager, and records the Unmount and PowerOff calls it
// gets; Unmount can be refused as a busy stick is. It runs on a connection
// and queue of its own.

#include "platform/session/BusConnection.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

namespace orvanto {

class TestUDisks2 {
  public:
    struct Disco {
        std::string nome;        // "sdb": its objects are block_devices/sdb1 and drives/sdb
        std::string bus = "usb"; // ConnectionBus
        bool rimovibile = true;  // Removable
        bool diSistema = false;  // HintSystem
        std::string etichetta;   // IdLabel
        std::string modello;     // Model
        std::string montaggio;   // the one mount point, or none when empty
    };

    explicit TestUDisks2(std::vector<Disco> dischi) : dischi_(std::move(dischi)) {
        bus_->sync([this](sd_bus* bus) {
            if (!bus) return;
            sd_bus_add_fallback(bus, nullptr, radice, &rispondi, this);
            running_ = sd_bus_request_name(bus, "org.freedesktop.UDisks2", 0) >= 0;
        });
    }

    ~TestUDisks2() { bus_.reset(); }
    TestUDisks2(const TestUDisks2&) = delete;
    TestUDisks2& operator=(const TestUDisks2&) = delete;

    bool running() const { return running_; }

    // Unmount answers this D-Bus error from now on.
    void rifiutaSmontaggio(std::string messaggio) {
        std::lock_guard lock(mutex_);
        rifiuto_ = std::move(messaggio);
    }

    // "Unmount <object>" and "PowerOff <object>", in the order called.
    std::vector<std::string> chiamate() {
        std::lock_guard lock(mutex_);
        return chiamate_;
    }

    // The calls, once there are `quante` or `limite` has passed.
    std::vector<std::string> chiamate(std::size_t quante, std::chrono::milliseconds limite) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, limite, [&] { return chiamate_.size() >= quante; });
        return chiamate_;
    }

  private:
    static constexpr const char* radice = "/org/freedesktop/UDisks2";

    static std::string blocco(const Disco& d) {
        return std::string(radice) + "/block_devices/" + d.nome + "1";
    }
    static std::string unita(const Disco& d) { return std::string(radice) + "/drives/" + d.nome; }

    static int rispondi(sd_bus_message* call, void* userdata, sd_bus_error* error) {
        auto* self = static_cast<TestUDisks2*>(userdata);
        if (!sd_bus_message_is_method_call(call, nullptr, nullptr)) return 0;
        const std::string membro = sd_bus_message_get_member(call) ? sd_bus_message_get_member(call) : "";
        const std::string percorso = sd_bus_message_get_path(call) ? sd_bus_message_get_path(call) : "";
        if (membro == "GetManagedObjects" && percorso == radice) return self->oggetti(call);
        if (membro == "Unmount" || membro == "PowerOff") {
            std::string rifiuto;
            {
                std::lock_guard lock(self->mutex_);
                self->chiamate_.push_back(membro + " " + percorso);
                if (membro == "Unmount") rifiuto = self->rifiuto_;
            }
            self->cv_.notify_all();
            if (!rifiuto.empty())
                return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.DeviceBusy", rifiuto.c_str());
            return sd_bus_reply_method_return(call, "");
        }
        return 0;
    }

    static void stringa(sd_bus_message* m, const char* nome, const char* tipo, const std::string& valore) {
        sd_bus_message_append(m, "{sv}", nome, tipo, valore.c_str());
    }
    static void booleano(sd_bus_message* m, const char* nome, bool valore) {
        sd_bus_message_append(m, "{sv}", nome, "b", valore ? 1 : 0);
    }

    int oggetti(sd_bus_message* call) {
        sd_bus_message* m = nullptr;
        if (const int r = sd_bus_message_new_method_return(call, &m); r < 0) return r;
        sd_bus_message_open_container(m, 'a', "{oa{sa{sv}}}");
        for (const Disco& d : dischi_) {
            sd_bus_message_open_container(m, 'e', "oa{sa{sv}}");
            sd_bus_message_append(m, "o", unita(d).c_str());
            sd_bus_message_open_container(m, 'a', "{sa{sv}}");
            sd_bus_message_open_container(m, 'e', "sa{sv}");
            sd_bus_message_append(m, "s", "org.freedesktop.UDisks2.Drive");
            sd_bus_message_open_container(m, 'a', "{sv}");
            stringa(m, "ConnectionBus", "s", d.bus);
            booleano(m, "Removable", d.rimovibile);
            stringa(m, "Model", "s", d.modello);
            // A property this reader skips, of a type it does not read.
            sd_bus_message_append(m, "{sv}", "Size", "t", static_cast<std::uint64_t>(8) << 30);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);

            sd_bus_message_open_container(m, 'e', "oa{sa{sv}}");
            sd_bus_message_append(m, "o", blocco(d).c_str());
            sd_bus_message_open_container(m, 'a', "{sa{sv}}");
            sd_bus_message_open_container(m, 'e', "sa{sv}");
            sd_bus_message_append(m, "s", "org.freedesktop.UDisks2.Block");
            sd_bus_message_open_container(m, 'a', "{sv}");
            stringa(m, "Drive", "o", unita(d));
            booleano(m, "HintSystem", d.diSistema);
            booleano(m, "HintIgnore", false);
            stringa(m, "IdLabel", "s", d.etichetta);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
            sd_bus_message_open_container(m, 'e', "sa{sv}");
            sd_bus_message_append(m, "s", "org.freedesktop.UDisks2.Filesystem");
            sd_bus_message_open_container(m, 'a', "{sv}");
            sd_bus_message_open_container(m, 'e', "sv");
            sd_bus_message_append(m, "s", "MountPoints");
            sd_bus_message_open_container(m, 'v', "aay");
            sd_bus_message_open_container(m, 'a', "ay");
            if (!d.montaggio.empty())
                sd_bus_message_append_array(m, 'y', d.montaggio.c_str(), d.montaggio.size() + 1);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
            sd_bus_message_close_container(m);
        }
        sd_bus_message_close_container(m);
        const int r = sd_bus_send(nullptr, m, nullptr);
        sd_bus_message_unref(m);
        return r < 0 ? r : 1;
    }

    const std::vector<Disco> dischi_;
    bool running_ = false;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string rifiuto_;
    std::vector<std::string> chiamate_;
    std::shared_ptr<BusConnection> bus_ = BusConnection::open(BusConnection::Kind::system);
};

} // namespace orvanto

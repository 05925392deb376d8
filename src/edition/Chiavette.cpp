#include "edition/Chiavette.hpp"

#include "platform/session/BusConnection.hpp"
#include "platform/text/ReadableText.hpp"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/statvfs.h>
#include <systemd/sd-bus.h>
#include <variant>

namespace orvanto {
namespace {

constexpr const char* servizio = "org.freedesktop.UDisks2";
constexpr const char* block = "org.freedesktop.UDisks2.Block";
constexpr const char* filesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* drive = "org.freedesktop.UDisks2.Drive";

// The property values this reads: strings and object paths, booleans, and
// lists of byte strings (mount points).
using Valore = std::variant<std::monostate, std::string, bool, std::vector<std::string>>;
using Proprieta = std::map<std::string, Valore, std::less<>>;
// Object path → interface → its properties.
using Oggetti = std::map<std::string, std::map<std::string, Proprieta, std::less<>>, std::less<>>;

struct Risposta {
    ~Risposta() {
        sd_bus_message_unref(messaggio);
        sd_bus_error_free(&errore);
    }
    // The service's own words, else the errno's.
    std::string testo(int r) const {
        if (sd_bus_error_is_set(&errore) && errore.message) return errore.message;
        if (sd_bus_error_is_set(&errore)) return errore.name;
        return std::strerror(-r);
    }
    sd_bus_message* messaggio = nullptr;
    sd_bus_error errore = SD_BUS_ERROR_NULL;
};

Valore leggiVariante(sd_bus_message* m) {
    char tipo = 0;
    const char* contenuto = nullptr;
    if (sd_bus_message_peek_type(m, &tipo, &contenuto) < 0 || tipo != 'v' || !contenuto) return {};
    const std::string firma = contenuto;
    if (firma != "s" && firma != "o" && firma != "b" && firma != "aay") {
        sd_bus_message_skip(m, "v");
        return {};
    }
    if (sd_bus_message_enter_container(m, 'v', contenuto) < 0) return {};
    Valore valore;
    if (firma == "b") {
        int si = 0;
        if (sd_bus_message_read_basic(m, 'b', &si) >= 0) valore = si != 0;
    } else if (firma == "aay") {
        std::vector<std::string> elenco;
        if (sd_bus_message_enter_container(m, 'a', "ay") >= 0) {
            while (sd_bus_message_at_end(m, false) == 0) {
                const void* byte = nullptr;
                std::size_t quanti = 0;
                if (sd_bus_message_read_array(m, 'y', &byte, &quanti) < 0) break;
                std::string testo(static_cast<const char*>(byte), byte ? quanti : 0);
                // udisks2 ends each path with its NUL.
                if (const auto fine = testo.find('\0'); fine != std::string::npos) testo.resize(fine);
                elenco.push_back(testo);
            }
            sd_bus_message_exit_container(m);
        }
        valore = std::move(elenco);
    } else {
        const char* testo = nullptr;
        if (sd_bus_message_read_basic(m, firma[0], &testo) >= 0 && testo) valore = std::string(testo);
    }
    sd_bus_message_exit_container(m);
    return valore;
}

// GetManagedObjects' answer, as far as it reads.
Oggetti leggiOggetti(sd_bus_message* m) {
    Oggetti oggetti;
    if (sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}") < 0) return oggetti;
    while (sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}") > 0) {
        const char* percorso = nullptr;
        if (sd_bus_message_read_basic(m, 'o', &percorso) < 0 || !percorso) break;
        auto& interfacce = oggetti[percorso];
        if (sd_bus_message_enter_container(m, 'a', "{sa{sv}}") < 0) break;
        while (sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
            const char* nome = nullptr;
            if (sd_bus_message_read_basic(m, 's', &nome) < 0 || !nome) return oggetti;
            auto& proprieta = interfacce[nome];
            if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return oggetti;
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* chiave = nullptr;
                if (sd_bus_message_read_basic(m, 's', &chiave) < 0 || !chiave) return oggetti;
                proprieta[chiave] = leggiVariante(m);
                sd_bus_message_exit_container(m);
            }
            sd_bus_message_exit_container(m);
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
    }
    return oggetti;
}

template <class T> T valoreDi(const Proprieta& proprieta, std::string_view nome) {
    const auto trovata = proprieta.find(nome);
    if (trovata == proprieta.end()) return T{};
    const T* valore = std::get_if<T>(&trovata->second);
    return valore ? *valore : T{};
}

// A label is the stick maker's or its last user's text: shown plain.
std::string leggibile(const std::string& nome) {
    return ReadableText::clean(nome, [](char32_t, ReadableText::Removed why) {
        return std::string(why == ReadableText::Removed::space ? " " : "");
    });
}

std::int64_t spazioLiberoIn(const std::filesystem::path& cartella) {
    struct statvfs stato {};
    if (::statvfs(cartella.c_str(), &stato) != 0) return 0;
    return static_cast<std::int64_t>(stato.f_bavail) * static_cast<std::int64_t>(stato.f_frsize);
}

// A stick in udisks2's objects: its file system's object, its drive's, and
// what the list shows.
struct Trovata {
    std::string filesystem;
    std::string drive;
    Chiavette::Chiavetta chiavetta;
};

std::vector<Trovata> chiavetteIn(const Oggetti& oggetti) {
    std::vector<Trovata> trovate;
    for (const auto& [percorso, interfacce] : oggetti) {
        const auto bloccoDi = interfacce.find(block);
        const auto fsDi = interfacce.find(filesystem);
        if (bloccoDi == interfacce.end() || fsDi == interfacce.end()) continue;
        const Proprieta& blocco = bloccoDi->second;
        if (valoreDi<bool>(blocco, "HintSystem") || valoreDi<bool>(blocco, "HintIgnore")) continue;
        const auto driveDi = oggetti.find(valoreDi<std::string>(blocco, "Drive"));
        if (driveDi == oggetti.end()) continue;
        const auto unita = driveDi->second.find(drive);
        if (unita == driveDi->second.end()) continue;
        const Proprieta& d = unita->second;
        if (valoreDi<std::string>(d, "ConnectionBus") != "usb" || !valoreDi<bool>(d, "Removable")) continue;
        for (const auto& punto : valoreDi<std::vector<std::string>>(fsDi->second, "MountPoints")) {
            if (punto.empty()) continue;
            std::string nome = valoreDi<std::string>(blocco, "IdLabel");
            if (nome.empty()) nome = valoreDi<std::string>(d, "Model");
            if (nome.empty()) nome = std::filesystem::path(punto).filename().string();
            trovate.push_back({percorso, driveDi->first, {punto, leggibile(nome), spazioLiberoIn(punto)}});
        }
    }
    return trovate;
}

std::vector<Trovata> chiediChiavette(BusConnection& connessione) {
    std::vector<Trovata> trovate;
    connessione.sync([&](sd_bus* bus) {
        if (!bus) return;
        Risposta risposta;
        if (sd_bus_call_method(bus, servizio, "/org/freedesktop/UDisks2",
                               "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &risposta.errore,
                               &risposta.messaggio, "") < 0)
            return;
        trovate = chiavetteIn(leggiOggetti(risposta.messaggio));
    });
    return trovate;
}

// The field of mountinfo with its octal escapes (\040 for a space) read.
std::string senzaEscape(const std::string& campo) {
    std::string testo;
    for (std::size_t i = 0; i < campo.size(); ++i) {
        if (campo[i] == '\\' && i + 3 < campo.size()) {
            const std::string cifre = campo.substr(i + 1, 3);
            if (cifre.find_first_not_of("01234567") == std::string::npos) {
                testo += static_cast<char>(std::stoi(cifre, nullptr, 8));
                i += 3;
                continue;
            }
        }
        testo += campo[i];
    }
    return testo;
}

bool haOpzione(const std::string& opzioni, std::string_view nome) {
    std::istringstream elenco(opzioni);
    for (std::string opzione; std::getline(elenco, opzione, ',');)
        if (opzione == nome) return true;
    return false;
}

} // namespace

Chiavette::Chiavette(std::shared_ptr<BusConnection> bus) : bus_(std::move(bus)) {}

std::vector<Chiavette::Chiavetta> Chiavette::elenca() {
    std::vector<Chiavetta> elenco;
    for (auto& trovata : chiediChiavette(*bus_))
        elenco.push_back(std::move(trovata.chiavetta));
    return elenco;
}

std::optional<std::string> Chiavette::espelli(const std::filesystem::path& puntoDiMontaggio) {
    std::optional<Trovata> scelta;
    for (auto& trovata : chiediChiavette(*bus_))
        if (trovata.chiavetta.puntoDiMontaggio == puntoDiMontaggio) scelta = std::move(trovata);
    if (!scelta) return "udisks2: " + puntoDiMontaggio.string() + ": " + std::strerror(ENODEV);
    std::optional<std::string> errore;
    bus_->sync([&](sd_bus* bus) {
        if (!bus) {
            errore = std::strerror(ENOTCONN);
            return;
        }
        for (const auto& [oggetto, interfaccia, metodo] :
             {std::tuple{scelta->filesystem, filesystem, "Unmount"},
              std::tuple{scelta->drive, drive, "PowerOff"}}) {
            Risposta risposta;
            const int r = sd_bus_call_method(bus, servizio, oggetto.c_str(), interfaccia, metodo,
                                             &risposta.errore, &risposta.messaggio, "a{sv}", 0);
            if (r < 0) {
                errore = risposta.testo(r);
                return;
            }
        }
    });
    return errore;
}

std::optional<OpzioniMontaggio> opzioniMontaggio(const std::filesystem::path& puntoDiMontaggio,
                                                 const std::filesystem::path& mountinfo) {
    std::ifstream tabella(mountinfo);
    std::optional<OpzioniMontaggio> trovate;
    for (std::string riga; std::getline(tabella, riga);) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream campi(riga);
        std::string id, genitore, numeri, radice, punto, opzioni;
        if (!(campi >> id >> genitore >> numeri >> radice >> punto >> opzioni)) continue;
        std::string campo;
        while (campi >> campo && campo != "-") {
        }
        std::string tipo, sorgente, superOpzioni;
        if (campo != "-" || !(campi >> tipo >> sorgente)) continue;
        campi >> superOpzioni;
        if (senzaEscape(punto) != puntoDiMontaggio.string()) continue;
        const bool senzaEsecuzione =
            haOpzione(opzioni, "noexec") || (tipo == "vfat" && haOpzione(superOpzioni, "showexec"));
        trovate = OpzioniMontaggio{tipo, !senzaEsecuzione};
    }
    return trovate;
}

} // namespace orvanto

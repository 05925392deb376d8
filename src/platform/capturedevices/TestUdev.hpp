#pragma once

#include "support/Sanitizers.hpp"

#include <umockdev.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvanto {

// Under ThreadSanitizer with a log path, umockdev's preloaded library leaves
// the process the wrapper starts with an empty `environ`: the environment it
// was started with, as the kernel keeps it, is set again. Without it the test
// would start the wrapper once more with no environment, and so without the
// sanitizer's options and suppressions.
inline void riprendiAmbiente() {
    if (environ && *environ) return;
    std::ifstream file("/proc/self/environ", std::ios::binary);
    for (std::string voce; std::getline(file, voce, '\0');)
        if (const auto uguale = voce.find('='); uguale != std::string::npos)
            setenv(voce.substr(0, uguale).c_str(), voce.substr(uguale + 1).c_str(), 0);
}

// Whether this process runs on a made-up udev bus. Called once as the test
// file loads: outside one, the process starts again under umockdev-wrapper
// (whose preloaded library AddressSanitizer does not allow before itself).
inline bool sulBusFinto() {
#ifdef ORVANTO_ADDRESS_SANITIZER
    return false;
#else
    riprendiAmbiente();
    // umockdev_in_mock_environment() tells only once a test bed exists.
    const char* precaricate = std::getenv("LD_PRELOAD");
    if (precaricate && std::string_view(precaricate).find("libumockdev-preload") != std::string_view::npos) return true;
    if (std::getenv("ORVANTO_BUS_FINTO")) return false;
    setenv("ORVANTO_BUS_FINTO", "1", 1);
    char eseguibile[PATH_MAX];
    const ssize_t lunghezza = readlink("/proc/self/exe", eseguibile, sizeof eseguibile - 1);
    if (lunghezza <= 0) return false;
    eseguibile[lunghezza] = '\0';
    std::ifstream riga("/proc/self/cmdline", std::ios::binary);
    const std::string tutto{std::istreambuf_iterator<char>(riga), {}};
    std::vector<std::string> argomenti{"umockdev-wrapper", eseguibile};
    for (std::size_t inizio = tutto.find('\0') + 1; inizio < tutto.size();) {
        const std::size_t fine = tutto.find('\0', inizio);
        argomenti.push_back(tutto.substr(inizio, fine - inizio));
        inizio = fine + 1;
    }
    std::vector<char*> argv;
    for (auto& a : argomenti) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    return false;
#endif
}

inline const char* perchéNessunBusFinto() {
#ifdef ORVANTO_ADDRESS_SANITIZER
    return "umockdev's preloaded library cannot come before AddressSanitizer's; the other builds run this";
#else
    return "umockdev-wrapper could not be run";
#endif
}

// A made-up sysfs for one test; its devices go with it.
class BusFinto {
public:
    BusFinto() : banco_(umockdev_testbed_new()) {}
    ~BusFinto() { g_object_unref(banco_); }
    BusFinto(const BusFinto&) = delete;
    BusFinto& operator=(const BusFinto&) = delete;

    // A USB device; its sysfs path. Null values leave an attribute out.
    std::string usb(const std::string& nome, const char* vendor, const char* prodotto, const char* prodottoNome) {
        std::vector<const char*> attributi;
        if (vendor) attributi.insert(attributi.end(), {"idVendor", vendor});
        if (prodotto) attributi.insert(attributi.end(), {"idProduct", prodotto});
        if (prodottoNome) attributi.insert(attributi.end(), {"product", prodottoNome});
        attributi.push_back(nullptr);
        const char* proprieta[] = {"DEVTYPE", "usb_device", nullptr};
        return aggiungi("usb", nome, nullptr, attributi.data(), proprieta);
    }

    // A video4linux capture node under `genitore`, with udev's properties.
    std::string video(const std::string& nome, const std::string& genitore, std::vector<const char*> proprieta) {
        const std::string nodo = "/dev/" + nome;
        proprieta.insert(proprieta.end(), {"DEVNAME", nodo.c_str(), nullptr});
        const char* attributi[] = {"name", nome.c_str(), nullptr};
        return aggiungi("video4linux", nome, genitore.c_str(), attributi, proprieta.data());
    }

    // A sound card `cardN` under `genitore`; its sysfs path.
    std::string scheda(int numero, const std::string& genitore, const char* idPath) {
        const std::string cifre = std::to_string(numero);
        const char* attributi[] = {"number", cifre.c_str(), nullptr};
        const char* proprieta[] = {"ID_PATH", idPath, nullptr};
        return aggiungi("sound", "card" + cifre, genitore.c_str(), attributi, proprieta);
    }

    void evento(const std::string& percorso, const char* azione) {
        umockdev_testbed_uevent(banco_, percorso.c_str(), azione);
    }
    UMockdevTestbed* banco() const { return banco_; }
    void togli(const std::string& percorso) { umockdev_testbed_remove_device(banco_, percorso.c_str()); }

private:
    std::string aggiungi(const char* sottosistema, const std::string& nome, const char* genitore,
                         const char* const* attributi, const char* const* proprieta) {
        gchar* percorso = umockdev_testbed_add_devicev(banco_, sottosistema, nome.c_str(), genitore,
                                                       const_cast<gchar**>(attributi), const_cast<gchar**>(proprieta));
        std::string risultato = percorso ? percorso : "";
        g_free(percorso);
        return risultato;
    }

    UMockdevTestbed* banco_;
};

} // namespace orvanto

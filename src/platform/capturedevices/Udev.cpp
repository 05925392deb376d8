#include "platform/capturedevices/Udev.hpp"

#include "platform/capturedevices/NomeUdev.hpp"

#include <charconv>
#include <cstring>

namespace orvanto {

namespace {

std::optional<int> esadecimale(const char* testo) {
    if (!testo) return std::nullopt;
    int valore = 0;
    const char* fine = testo + std::strlen(testo);
    const auto [resto, errore] = std::from_chars(testo, fine, valore, 16);
    if (errore != std::errc{} || resto != fine || resto == testo) return std::nullopt;
    return valore;
}

} // namespace

DispositivoSulBus descrizioneUSB(udev_device* dispositivo) {
    DispositivoSulBus descrizione;
    descrizione.vendor = esadecimale(udev_device_get_sysattr_value(dispositivo, "idVendor"));
    descrizione.prodotto = esadecimale(udev_device_get_sysattr_value(dispositivo, "idProduct"));
    if (const char* nome = udev_device_get_sysattr_value(dispositivo, "product")) descrizione.nome = nomeUdev(nome);
    return descrizione;
}

} // namespace orvanto

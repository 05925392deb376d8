#pragma once

#include "platform/defaults/Defaults.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanto {

enum class DecisioneControllo { consentito, bloccato };
std::string_view testoDi(DecisioneControllo decisione);
std::optional<DecisioneControllo> decisioneControlloDa(std::string_view testo);

// The settings store of the control features.
namespace DepositoControllo {
Defaults& predefiniti();
// A dictionary kept under one key of the store: empty when absent or of another type.
DefaultsDictionary dizionario(std::string_view chiave);
// Reads the dictionary under `chiave`, lets `modifica` change it (it says
// whether it did) and writes it back whole. The rewrites of every such
// dictionary run one at a time, in the caller's thread, as on one serial
// queue: a dial's thread and the main thread never lose each other's update.
void aggiornaDizionario(std::string_view chiave, const std::function<bool(DefaultsDictionary&)>& modifica);
// Logs, under `ambito`, that the record `id` of the dictionary `chiave` cannot
// be read and is ignored: once per process and record, not at every look-up.
void segnalaStorta(std::string_view ambito, std::string_view chiave, const std::string& id);
} // namespace DepositoControllo

// The user's allow and block decisions for control requests, in
// "controllo.decisioni": a dictionary keyed by the peer's whole identity key
// (64 lower-case hex digits), each entry {"nome", "stato", "quando" (seconds
// since the epoch), "chiave" (the same 64 hex digits)}. A short fingerprint
// would let a key made to share it inherit another peer's decision.
namespace AutorizzazioniControllo {

inline constexpr std::string_view chiaveDeposito = "controllo.decisioni";

struct Voce {
    std::string id;       // the stored key: the peer's identity key in hex
    std::string impronta; // its 8-digit fingerprint, for people to read
    std::string nome;
    DecisioneControllo decisione;
    std::optional<std::chrono::system_clock::time_point> quando; // none: taken at an unknown time
};

using Byte = std::span<const std::uint8_t>;

std::optional<DecisioneControllo> decisionePer(Byte chiave);
// Does nothing for a key that is not 32 bytes.
void ricorda(Byte chiave, std::string_view nome, DecisioneControllo decisione);
// Newest first; entries of unknown state or without a name left out, those
// without a time last.
std::vector<Voce> elenco();
void dimentica(std::string_view id);
void dimenticaTutte();
// Whether an entry's "chiave" is this key; none when it holds none.
std::optional<bool> voceCorrisponde(const DefaultsDictionary& voce, Byte chiave);
// 64 lower-case hex digits.
std::string esadecimale(Byte chiave);

} // namespace AutorizzazioniControllo
} // namespace orvanto

#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvanto {

// Where every local socket and lock of the session lives, so that the
// application, its later copies and the connector tool always meet:
// "$XDG_RUNTIME_DIR/orvanto"; without a runtime folder, "orvanto" in
// `radiceUtenti`/<uid> when that is a 0700 directory of this user, else
// "orvanto/run" of the user's cache folder. Never a shared temporary folder.
std::filesystem::path cartellaDiSessione(const std::filesystem::path& radiceUtenti = "/run/user");

// The connector's socket: "connettore.sock" in the session folder when that
// path is under 100 bytes; else in "orvanto" of the per-user runtime folder
// when that folder is this user's; else the long path, which binding then
// refuses past 107 bytes.
std::filesystem::path percorsoCanalePredefinito(const std::filesystem::path& radiceUtenti = "/run/user");

// Makes `cartella` (and its parents) if needed and checks, without following
// links, that it is a directory of this user; takes group and others' bits
// away. Answers why not otherwise.
std::optional<std::string> rendiPrivata(const std::filesystem::path& cartella);

// Whether `cartella` is, without following links, a directory of this user
// that only this user may enter.
bool cartellaPrivataNostra(const std::filesystem::path& cartella);

} // namespace orvanto

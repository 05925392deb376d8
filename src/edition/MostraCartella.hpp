#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace orvanto {

class BusConnection;

// Shows `cartella` in the user's file manager, selected: through
// org.freedesktop.FileManager1 on the session bus, else by `apritore`
// ("xdg-open", found on PATH) on its parent folder, started with an
// argument vector. False when neither could be asked. Waits for the file
// manager's answer: not for the main queue.
bool mostraCartella(const std::filesystem::path& cartella, BusConnection& sessione,
                    const std::string& apritore = "xdg-open");

// A file: URI of `percorso`, every byte outside RFC 3986's unreserved set and
// "/" percent-encoded.
std::string uriDiFile(const std::filesystem::path& percorso);

} // namespace orvanto

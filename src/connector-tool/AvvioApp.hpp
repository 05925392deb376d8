#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanto::AvvioApp {

// `percorso` resolved, when it names an absolute regular executable owned by
// this user or root that neither group nor others may write.
std::optional<std::filesystem::path> programmaFidato(const std::string& percorso);

// Starts argv[0] (an absolute path) in a session of its own with its
// standard descriptors on /dev/null; the child is reaped on its own.
bool avviaStaccato(const std::vector<std::string>& argv);

// The connector's socket: a socket of ours in a folder of ours that only we
// may enter, served by a process of ours. The descriptor, or -1.
int collegaSocket(const std::string& percorso);

} // namespace orvanto::AvvioApp

#pragma once

#include <filesystem>
#include <functional>

namespace orvanto {

// Who is at the other end of a connected Unix socket.
namespace PeerCheck {

// Whether the kernel's credentials of the peer carry this process's uid.
bool utente(int fd);

// A pidfd of the peer's process, owned by the caller, or -1.
using SorgentePidfd = std::function<int(int fd)>;

// SO_PEERPIDFD; -1 where the kernel does not tell (errno ENOPROTOOPT then).
int pidfdDelPeer(int fd);

// Whether this kernel reports a peer's process (SO_PEERPIDFD), asked once.
bool kernelIndicaIlProcesso();

// Whether the peer's process runs a program byte-identical to `atteso`:
// the pid comes from the pidfd, the program is opened through /proc, and
// the pidfd must still reach a live process after that, so a reused pid
// never passes. Anything unreadable answers false.
bool stessoEseguibile(int fd, const std::filesystem::path& atteso, const SorgentePidfd& sorgente = pidfdDelPeer);

} // namespace PeerCheck

} // namespace orvanto

#pragma once

#include "app/MasterAppDelegateServizi.hpp"

namespace orvanto {

class WorkQueue;

// The delegate's services on the process's shared instances and Qt windows,
// for main. `coda` is the main queue.
MasterAppDelegateServizi serviziVeri(WorkQueue& coda);

// The modal warning of the delegate: plain text (it shows other machines'
// names), the first button the default, the second the one Escape picks.
// True for the first.
bool chiediAvviso(const std::string& messaggio, const std::string& dettaglio, const std::string& conferma,
                  const std::string& annulla);

} // namespace orvanto

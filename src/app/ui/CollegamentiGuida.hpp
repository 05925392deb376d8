#pragma once

namespace orvanto {

// Gives the guide window its pages (the texts the assistants' guide reads),
// its diagnostics and its assistants buttons. Once, before the first guide
// window opens; main thread.
void collegaGuida();

} // namespace orvanto

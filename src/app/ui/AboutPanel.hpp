#pragma once

// The one About window of the process: built on first use, hidden when
// closed and shown again as it was.
namespace orvanto::AboutPanel {

void mostra();

} // namespace orvanto::AboutPanel

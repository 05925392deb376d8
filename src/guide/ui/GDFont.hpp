#pragma once

#include <QFont>

namespace orvanto {

// The guide's regular fonts, sized as Caratteri sizes the rest of our text:
// they grow with the desktop's font. Each is kept while the desktop's font
// stays the one it was made from. Main thread only.
struct GDFont {
    static const QFont& regular11();
    static const QFont& regular11_5();
    static const QFont& regular12();
    static const QFont& regular13();
};

} // namespace orvanto

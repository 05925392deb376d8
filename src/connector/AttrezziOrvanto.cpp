#include "connector/AttrezziOrvanto.hpp"

namespace orvanto {

AttrezziOrvanto& AttrezziOrvanto::condiviso() {
    static AttrezziOrvanto attrezzi;
    return attrezzi;
}

} // namespace orvanto

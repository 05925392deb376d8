#include "guide/GDSearchIndex.hpp"

#include <gtest/gtest.h>
#include <string>

namespace orvanto {
namespace {

TEST(GDSearchIndex, KeepsLettersMarksAndDigitsOfAnyScriptAndSpacesTheRest) {
    struct Caso {
        std::string testo;
        std::string atteso;
    };
    for (const Caso& caso : {
             Caso{"", ""},
             Caso{"a-b.c", "a b c"},
             Caso{"è", "è"},                  // precomposed letter
             Caso{"e\u0301", "e\u0301"},      // letter and combining mark
             Caso{"٣ x ½", "٣ x ½"},          // digits and numbers of other scripts
             Caso{"😀a", " a"},              // one scalar, one space
             Caso{"a\xff" "b", "a b"},        // a malformed byte is no letter
         }) {
        SCOPED_TRACE(caso.testo);
        EXPECT_EQ(GDSearchIndex::alphanumericsOnly(caso.testo), caso.atteso);
    }
}

} // namespace
} // namespace orvanto

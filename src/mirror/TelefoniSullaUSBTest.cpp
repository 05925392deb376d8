#include "mirror/TelefoniSullaUSB.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(TelefoniSullaUSB, AppleVendorWithAPhoneProductOrName) {
    struct Caso {
        std::optional<int> vendor;
        std::optional<int> prodotto;
        std::optional<std::string> nome;
        bool telefono;
    };
    const Caso casi[] = {
        {1452, 4752, std::nullopt, true},
        {1452, 4783, std::nullopt, true},
        {1452, 4751, std::nullopt, false},
        {1452, 4784, std::nullopt, false},
        {1452, 4784, "iPod touch", true},
        {1452, std::nullopt, "iPad", true},
        {1452, 4784, "Magic Keyboard", false},
        {1452, 4784, "my iPhone", false},
        {std::nullopt, 4752, "iPhone", false},
        {1453, 4752, "iPhone", false},
    };
    for (const auto& caso : casi)
        EXPECT_EQ(TelefoniSullaUSB::eTelefono(caso.vendor, caso.prodotto, caso.nome), caso.telefono)
            << caso.vendor.value_or(-1) << " " << caso.prodotto.value_or(-1) << " " << caso.nome.value_or("-");
}

} // namespace
} // namespace orvanto

#include "app/ui/Collegamento.hpp"

#include "app/ui/ApertureRegistrate.hpp"
#include "support/OffscreenApplication.hpp"

#include <gtest/gtest.h>

namespace orvanto {
namespace {

TEST(Collegamento, OnlyHttpsPagesAndMailReachTheDesktop) {
    offscreenApplication();
    ApertureRegistrate registro;
    struct Case {
        const char* url;
        bool aperto;
    };
    const Case cases[] = {
        {"https://orvanto.example/download", true},
        {"HTTPS://orvanto.example/", true},
        {"mailto:assistenza@orvanto.example", true},
        {"http://orvanto.example/", false},
        {"file:///etc/passwd", false},
        {"ftp://orvanto.example/", false},
        {"javascript:alert(1)", false},
        {"https:///no-host", false},
        {"mailto:", false},
        {"", false},
    };
    for (const auto& c : cases) {
        registro.aperte.clear();
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(Collegamento::apri(url), c.aperto) << c.url;
        EXPECT_EQ(registro.aperte.size(), c.aperto ? 1u : 0u) << c.url;
    }
}

} // namespace
} // namespace orvanto


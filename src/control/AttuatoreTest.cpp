#include "control/Attuatore.hpp"

#include "platform/displays/TestXServer.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace orvanto {
namespace {

// DISPLAY for the length of one test.
class Schermo {
  public:
    explicit Schermo(const char* valore) {
        if (const char* prima = std::getenv("DISPLAY")) prima_ = prima;
        if (valore)
            ::setenv("DISPLAY", valore, 1);
        else
            ::unsetenv("DISPLAY");
    }
    ~Schermo() {
        if (prima_)
            ::setenv("DISPLAY", prima_->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

  private:
    std::optional<std::string> prima_;
};

TEST(Attuatore, TrustedWhereTheDisplayOffersXTest) {
    TestXServer con(TestXServer::Kind::xvfb, "640x480x24");
    if (!con.running()) GTEST_SKIP() << con.failure();
    TestXServer senza(TestXServer::Kind::xvfb, "640x480x24", {"-extension", "XTEST"});
    if (!senza.running()) GTEST_SKIP() << senza.failure();
    {
        Schermo s(con.name().c_str());
        EXPECT_TRUE(Attuatore::accessibilitaConcessa());
    }
    {
        Schermo s(senza.name().c_str());
        EXPECT_FALSE(Attuatore::accessibilitaConcessa());
    }
    {
        Schermo s(nullptr);
        EXPECT_FALSE(Attuatore::accessibilitaConcessa()) << "no display, nothing to inject into";
    }
}

} // namespace
} // namespace orvanto

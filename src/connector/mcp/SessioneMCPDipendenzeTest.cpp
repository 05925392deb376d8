#include "connector/mcp/SessioneMCP.hpp"

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace orvanto;

// The connector tool includes the session: an executable built on it loads no
// Qt and no OpenSSL (asio, headers only, is kept out by the build's check of
// the library's link closure).
TEST(SessioneMCPDipendenze, AnExecutableOfTheSessionLoadsNoQtNorOpenSSL) {
    std::string uscita;
    ASSERT_EQ(runChild({"ldd", ownExecutable()}, &uscita), 0) << uscita;
    EXPECT_NE(uscita.find("libicuuc"), std::string::npos) << uscita;
    EXPECT_FALSE(std::regex_search(uscita, std::regex(R"(libQt|libssl|libcrypto\.)"))) << uscita;
}

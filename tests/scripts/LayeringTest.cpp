// scripts/layering on planted source trees and on our own.

#include "support/ChildProcess.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanto {
namespace {

const std::string script = std::string(ORVANTO_SOURCE_DIR) + "/scripts/layering";

struct Esito {
    int status;
    std::string output;
};

Esito layering(const std::string& folder) {
    Esito esito{};
    esito.status = runChild({script, folder}, &esito.output);
    return esito;
}

// A tree whose includes all go down or sideways, with the composition's
// windows and what is no layer of ours: the pipelines under virtualdisplay,
// under screen, under the engines, and an unranked folder beside them all.
void plantCleanTree(const TemporaryFolder& tree) {
    tree.write("src/platform/dispatch/Queue.hpp", "#pragma once\n#include <asio.hpp>\n");
    tree.write("src/platform/displays/Displays.hpp", "#include \"platform/dispatch/Queue.hpp\"\n");
    tree.write("src/platform/displays/DisplaysTest.cpp",
               "#include \"platform/displays/Displays.hpp\"\n#include \"support/TemporaryFolder.hpp\"\n");
    tree.write("src/foundation/Settings.hpp", "#include \"platform/displays/Displays.hpp\"\n#include \"Local.hpp\"\n");
    tree.write("src/foundation/ui/Colours.hpp", "#include \"foundation/Settings.hpp\"\n");
    tree.write("src/audio/Player.hpp",
               "#include \"foundation/Settings.hpp\"\n#include \"sender/Engine.hpp\"\n");
    tree.write("src/receiver/pipeline/Decoder.hpp",
               "#include \"foundation/Settings.hpp\"\n#include \"audio/Player.hpp\"\n");
    tree.write("src/sender/pipeline/Capture.hpp",
               "#include \"foundation/Settings.hpp\"\n#include \"receiver/pipeline/Decoder.hpp\"\n");
    tree.write("src/sender/pipeline/ui/Notice.hpp",
               "#include \"foundation/ui/Colours.hpp\"\n#include \"sender/pipeline/Capture.hpp\"\n");
    tree.write("src/virtualdisplay/Display.hpp", "#include \"sender/pipeline/Capture.hpp\"\n");
    tree.write("src/virtualdisplay/ui/Section.hpp",
               "#include \"virtualdisplay/Display.hpp\"\n#include \"sender/pipeline/ui/Notice.hpp\"\n");
    tree.write("src/screen/Session.hpp",
               "#include \"virtualdisplay/Display.hpp\"\n#include \"audio/Player.hpp\"\n");
    tree.write("src/receiver/Engine.hpp",
               "#include \"foundation/Settings.hpp\"\n#include \"screen/Session.hpp\"\n");
    tree.write("src/sender/Engine.cpp",
               "#include \"sender/pipeline/Capture.hpp\"\n#include \"receiver/Engine.hpp\"\n");
    tree.write("src/screen/ui/Window.hpp",
               "#include \"foundation/ui/Colours.hpp\"\n#include \"sender/pipeline/ui/Notice.hpp\"\n"
               "#include \"virtualdisplay/ui/Section.hpp\"\n#include <QWidget>\n");
    tree.write("src/app/Delegate.hpp", "#include \"sender/Engine.hpp\"\n");
    tree.write("src/app/ui/Shell.cpp", "#include \"app/Delegate.hpp\"\n#include \"screen/ui/Window.hpp\"\n");
    tree.write("src/app/main.cpp", "#include \"app/ui/Shell.hpp\"\n");
    tree.write("src/app/screenshots/Screenshots.cpp", "#include \"screen/ui/Window.hpp\"\n");
}

TEST(Layering, OurSourceTreeKeepsItsLayers) {
    const auto esito = layering(std::string(ORVANTO_SOURCE_DIR) + "/src");
    EXPECT_EQ(esito.status, 0) << esito.output;
}

TEST(Layering, ATreeWhoseIncludesGoDownPasses) {
    TemporaryFolder tree;
    plantCleanTree(tree);
    const auto esito = layering((tree.path() / "src").string());
    EXPECT_EQ(esito.status, 0) << esito.output;
    EXPECT_NE(esito.output.find("ok (19 files)"), std::string::npos) << esito.output;
}

TEST(Layering, EveryPlantedWrongIncludeFailsNamingItsLine) {
    struct Case {
        const char* file;
        const char* content;
        const char* reported;
    };
    const Case cases[] = {
        {"src/platform/discovery/Txt.cpp", "#include <vector>\n#include \"foundation/Settings.hpp\"\n",
         "src/platform/discovery/Txt.cpp:2: #include \"foundation/Settings.hpp\": foundation is a layer above platform"},
        {"src/platform/discovery/TxtTest.cpp", "#include \"foundation/Settings.hpp\"\n",
         "TxtTest.cpp:1: #include \"foundation/Settings.hpp\": foundation is a layer above platform"},
        {"src/foundation/Role.hpp", "#  include \"sender/Engine.hpp\"\n",
         "Role.hpp:1: #include \"sender/Engine.hpp\": sender is a layer above foundation"},
        {"src/sender/Engine.hpp", "#pragma once\n#include \"app/RoleEngine.hpp\"\n",
         "sender/Engine.hpp:2: #include \"app/RoleEngine.hpp\": app is a layer above sender"},
        {"src/foundation/ui/Button.hpp", "#include \"app/ui/Shell.hpp\"\n",
         "Button.hpp:1: #include \"app/ui/Shell.hpp\": app is a layer above foundation"},
        {"src/app/Commands.hpp", "#include \"screen/ui/Window.hpp\"\n",
         "app/Commands.hpp:1: #include \"screen/ui/Window.hpp\": a ui/ header outside a ui/ folder"},
        {"src/sender/Picker.cpp", "#include \"foundation/ui/Colours.hpp\"\n",
         "sender/Picker.cpp:1: #include \"foundation/ui/Colours.hpp\": a ui/ header outside a ui/ folder"},
        {"src/sender/pipeline/Encoder.cpp",
         "#include \"sender/pipeline/Capture.hpp\"\n#include \"virtualdisplay/Display.hpp\"\n",
         "sender/pipeline/Encoder.cpp:2: #include \"virtualdisplay/Display.hpp\": virtualdisplay ranks above "
         "sender/pipeline"},
        {"src/receiver/pipeline/Reassembler.cpp", "#include \"receiver/Engine.hpp\"\n",
         "Reassembler.cpp:1: #include \"receiver/Engine.hpp\": receiver ranks above receiver/pipeline"},
        {"src/receiver/pipeline/Port.hpp", "#include \"sender/Engine.hpp\"\n",
         "Port.hpp:1: #include \"sender/Engine.hpp\": sender ranks above receiver/pipeline"},
        {"src/sender/pipeline/ui/Warning.cpp", "#include \"screen/ui/Window.hpp\"\n",
         "Warning.cpp:1: #include \"screen/ui/Window.hpp\": screen ranks above sender/pipeline"},
        {"src/virtualdisplay/Modes.cpp", "#include \"screen/Session.hpp\"\n",
         "Modes.cpp:1: #include \"screen/Session.hpp\": screen ranks above virtualdisplay"},
        {"src/virtualdisplay/ui/Sizes.cpp", "#include \"sender/Engine.hpp\"\n",
         "Sizes.cpp:1: #include \"sender/Engine.hpp\": sender ranks above virtualdisplay"},
        {"src/screen/Call.cpp", "#include \"sender/Engine.hpp\"\n",
         "screen/Call.cpp:1: #include \"sender/Engine.hpp\": sender ranks above screen"},
        {"src/screen/ui/Picker.cpp", "#include \"receiver/Engine.hpp\"\n",
         "screen/ui/Picker.cpp:1: #include \"receiver/Engine.hpp\": receiver ranks above screen"},
        // A folder that only starts like a pipeline's is the engine's.
        {"src/virtualdisplay/Size.hpp", "#include \"sender/pipelines/Capture.hpp\"\n",
         "Size.hpp:1: #include \"sender/pipelines/Capture.hpp\": sender ranks above virtualdisplay"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TemporaryFolder tree;
        plantCleanTree(tree);
        tree.write(c.file, c.content);
        const auto esito = layering((tree.path() / "src").string());
        EXPECT_EQ(esito.status, 1) << esito.output;
        EXPECT_NE(esito.output.find(c.reported), std::string::npos) << esito.output;
        EXPECT_NE(esito.output.find("1 include(s) against the layers"), std::string::npos) << esito.output;
    }
}

TEST(Layering, AMissingFolderIsAnError) {
    TemporaryFolder tree;
    EXPECT_EQ(layering((tree.path() / "absent").string()).status, 2);
}

} // namespace
} // namespace orvanto

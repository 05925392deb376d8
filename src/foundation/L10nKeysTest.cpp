#include "platform/resources/Resources.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keys that code builds at run time, which no literal in a call shows:
// each family is a prefix and the members that follow it.
const std::vector<std::pair<std::string, std::vector<std::string>>> keyFamilies{
    {"error.code.footer.", {"fixable", "contact"}},
    {"common.", {"log_date_format"}},
    {"versionnotes.40.s1.", {"1.title", "1.body", "2.title", "2.body", "3.title", "3.body"}},
    {"versionnotes.40.s2.", {"1.title", "1.body", "2.title", "2.body", "3.title", "3.body"}},
    {"versionnotes.40.s3.", {"1.title", "1.body", "2.title", "2.body", "3.title", "3.body"}},
    {"versionnotes.40.s4.", {"1.title", "1.body", "2.title", "2.body", "3.title", "3.body"}},
    {"versionnotes.40.s5.", {"1.title", "1.body"}},
    {"versionnotes.401.s1.",
     {"1.title", "1.body", "2.title", "2.body", "3.title", "3.body", "4.title", "4.body", "5.title", "5.body"}},
    {"virtualdisplay.preset.",
     {"sixK.subtitle", "fiveK.subtitle", "fourPointFiveK.subtitle", "fourK.subtitle", "macBookPro16.subtitle",
      "macBookPro14.subtitle", "macBookAir15.subtitle", "macBook13.subtitle", "fhd.subtitle", "custom.subtitle"}},
    {"sc.dispositivo.ios.grandezza.", {"normale", "grande", "moltoGrande"}},
    // The waiting settings' menu items, segments and notes.
    {"sc.attesa.durata.", {"mai", "ore1", "ore2", "ore3", "ore6", "ore12", "sempre"}},
    {"sc.attesa.modo.", {"acceso", "sicurezza"}},
    {"sc.attesa.nota.", {"mai", "acceso", "sicurezza"}},
    // The frame-rate popup's notes, and the padlocks of a screen locked for a phone or tablet.
    {"launchwindow.virtual_display.fps.", {"hint", "wifi", "fermo"}},
    {"launchwindow.virtual_display.ios.", {"auto.title", "auto.body", "density.title", "density.body"}},
    // The audio notes of a device window, and the other device's name in its audio choice.
    {"sc.disp.audio.nota.", {"macos", "vecchioAltro", "vecchioIPhone", "vecchioIPad", "attivo"}},
    {"sc.disp.audio.", {"altro", "altro.iphone", "altro.ipad"}},
    // The texts of a transfer's errors, chosen by its case.
    {"ft.err.",
     {"protocol", "size", "socket", "unreadable", "remote.space", "fingerprint", "name", "cancelled", "remote.write",
      "refused", "closed", "expired", "busy", "identity", "outside", "space"}},
    // The words of a byte count.
    {"ft.byte.", {"one", "other", "decimal"}},
    // A screen view's refusal, by its reason's number.
    {"vista.motivo.", {"0", "1", "2", "3", "6", "7", "8", "9", "10", "11", "20", "21"}},
    // The read tools named in the activity log.
    {"connettore.attrezzo.", {"get_status", "list_macs", "read_log", "diagnose", "get_settings", "read_guide"}},
    // The corner widget's sizes and corners, by raw value.
    {"connettore.riquadro.",
     {"misura.0", "misura.1", "misura.2", "angolo.0", "angolo.1", "angolo.2", "angolo.3"}},
    // The outside commands' names and consent texts, and the assistants' actions, by raw value.
    {"connettore.comando.", {"diventa-monitor", "estendi", "ferma"}},
    {"connettore.consenso.", {"estendi"}},
    {"connettore.azione.",
     {"become_monitor", "extend_screen", "stop_screen", "transfer_on", "transfer_off", "control_on", "control_off",
      "return_to_this_mac", "stop_control", "send_files", "control_mac", "start_mirror", "stop_mirror",
      "prepare_tindro", "set_arrival_folder", "show_arrival_folder", "set_corner_widget", "set_exit_edge",
      "open_guide", "start_diagnostic_log", "stop_diagnostic_log", "prepare_support_email"}},
    // A failure to connect an AI client, by its case; the voice shortcuts' names, by raw value.
    {"connettore.ai.errore.", {"titolo", "scrittura", "comando", "altri", "formato", "claude"}},
    {"connettore.siri.nome.", {"diventa-monitor", "estendi", "ferma"}},
    // An outside command's outcome as an assistant's action, by the action's raw value.
    {"connettore.azione.fatto.", {"extend_screen", "stop_screen"}},
    {"connettore.azione.gia.", {"extend_screen", "stop_screen"}},
    // The default explanation of a switching action, and the outcomes of the become-monitor command and of the
    // plain switches, by the action's raw value.
    {"connettore.azione.spiega.",
     {"stop_screen", "become_monitor", "transfer_on", "transfer_off", "control_on", "control_off",
      "return_to_this_mac", "show_arrival_folder"}},
    {"connettore.azione.fatto.", {"become_monitor"}},
    {"connettore.azione.gia.", {"become_monitor", "transfer_on", "transfer_off", "control_on", "control_off"}},
};

// Lookups whose first argument is a key.
const std::vector<std::string> lookups{"L10n::text(", "L10n::format(", "testoPC(", "testoFT("};

using Table = std::map<std::string, nlohmann::json>;

Table readTable(const std::string& cartella) {
    fs::path file = orvanto::Resources::root() / "l10n" / (cartella + ".json");
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    auto json = nlohmann::json::parse(in, nullptr, false);
    EXPECT_TRUE(json.is_object()) << file << " is not a JSON object";
    Table table;
    if (json.is_object())
        for (const auto& [key, value] : json.items()) table.emplace(key, value);
    return table;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every string literal given as the first argument of a lookup, with where it was seen.
std::map<std::string, std::string> keysInSources() {
    std::map<std::string, std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(ORVANTO_SOURCE_TREE)) {
        const auto& path = entry.path();
        std::string name = path.filename().string();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".hpp") ||
            name.ends_with("Test.cpp"))
            continue;
        std::string source = readFile(path);
        for (const auto& lookup : lookups) {
            for (auto at = source.find(lookup); at != std::string::npos; at = source.find(lookup, at + 1)) {
                auto open = source.find_first_not_of(" \t\r\n", at + lookup.size());
                if (open == std::string::npos || source[open] != '"') continue;
                auto close = source.find('"', open + 1);
                if (close == std::string::npos) continue;
                keys.emplace(source.substr(open + 1, close - open - 1), path.string());
            }
        }
    }
    return keys;
}

TEST(L10nKeys, TablesAreFlatMapsOfText) {
    for (const char* cartella : {"it", "en"}) {
        for (const auto& [key, value] : readTable(cartella))
            EXPECT_TRUE(value.is_string()) << cartella << ".json: " << key << " is not text";
    }
}

TEST(L10nKeys, EveryKeyInCodeIsInItalian) {
    auto italian = readTable("it");
    auto keys = keysInSources();
    ASSERT_FALSE(keys.empty()) << "no lookups found under " << ORVANTO_SOURCE_TREE;
    for (const auto& [key, file] : keys)
        EXPECT_TRUE(italian.contains(key)) << "\"" << key << "\" (" << file << ") is missing from it.json";
}

TEST(L10nKeys, EveryFamilyMemberIsInItalian) {
    auto italian = readTable("it");
    for (const auto& [prefix, members] : keyFamilies)
        for (const auto& member : members)
            EXPECT_TRUE(italian.contains(prefix + member)) << "\"" << prefix + member << "\" is missing from it.json";
}

TEST(L10nKeys, EnglishHasNoKeyItalianLacks) {
    auto italian = readTable("it");
    for (const auto& [key, value] : readTable("en"))
        EXPECT_TRUE(italian.contains(key)) << "\"" << key << "\" is in en.json but not in it.json";
}

// Windows split the error footers at their one placeholder, the code.
TEST(L10nKeys, ErrorFootersHaveOnePlaceholderOnOneLine) {
    for (const char* cartella : {"it", "en"}) {
        auto table = readTable(cartella);
        for (const char* key : {"error.code.footer.fixable", "error.code.footer.contact"}) {
            ASSERT_TRUE(table.contains(key) && table[key].is_string()) << cartella << ": " << key;
            std::string text = table[key].get<std::string>();
            std::size_t placeholders = 0;
            for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) ++placeholders;
            EXPECT_EQ(placeholders, 1u) << cartella << ": " << text;
            EXPECT_NE(text.find("%@"), std::string::npos) << cartella << ": " << text;
            EXPECT_EQ(text.find('\n'), std::string::npos) << cartella << ": " << text;
        }
    }
}

// Texts a Linux user reads name no Apple system, its places or its key
// symbols; the shortcuts shown are the keys the code binds (Ctrl, Alt, Shift,
// Super). Real device kinds (iPhone, iPad) are no Mac words.
TEST(L10nKeys, UserTextsSpeakToALinuxUser) {
    const std::regex macWords(R"((\bMacs?\b|macOS|OS X|Finder|System (Settings|Preferences)|)"
                              R"((Impostazioni|Preferenze) di Sistema|⌘|⌥|⇧|⌃))");
    for (const char* cartella : {"it", "en"}) {
        for (const auto& [key, value] : readTable(cartella)) {
            if (!value.is_string()) continue;
            std::smatch found;
            const std::string text = value.get<std::string>();
            EXPECT_FALSE(std::regex_search(text, found, macWords))
                << cartella << ".json: " << key << " says \"" << found.str() << "\": " << text;
        }
    }
}

// Keys stay in order, so that the two tables read side by side.
TEST(L10nKeys, TablesKeepTheirKeysSorted) {
    for (const char* cartella : {"it", "en"}) {
        const fs::path file = orvanto::Resources::root() / "l10n" / (std::string(cartella) + ".json");
        const auto json = nlohmann::ordered_json::parse(readFile(file), nullptr, false);
        ASSERT_TRUE(json.is_object()) << file;
        std::string previous;
        for (const auto& [key, value] : json.items()) {
            EXPECT_LT(previous, key) << file << ": \"" << key << "\" comes after \"" << previous << "\"";
            previous = key;
        }
    }
}

} // namespace

#pragma once

#include "guide/GDSearchResult.hpp"
#include "guide/GDSection.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvanto {

// The guide's search and the text helpers that other windows share. Main
// thread only.
struct GDSearchIndex {
    // One entry the search ranks: a place in the guide, its heading and its
    // text, as the user reads them.
    struct Voce {
        GDSection section;
        std::optional<std::string> anchor;
        std::string title;
        std::string text;
    };

    // `testo` (UTF-8) with every scalar that is not a letter, mark or digit
    // of any script replaced by one space; the others kept in order.
    static std::string alphanumericsOnly(const std::string& testo);

    // The text's words folded for comparison (case and diacritics gone,
    // anything but letters and digits a break, Chinese and Japanese split
    // where the script changes), joined with single blanks.
    static std::string tokens(const std::string& testo);
    // The pieces between blanks, in order.
    static std::vector<std::string> words(const std::string& testo);
    // The folded words a search ignores.
    static const std::unordered_set<std::string>& stopWords();
    // How well `parola` matches the best of `parole`: 3 equal, 2 a shared
    // beginning, 1 a near miss, 0 none.
    static int matchGrade(const std::string& parola, const std::vector<std::string>& parole);
    // A numbered title ("3 · Estendi") without its number; any other unchanged.
    static std::string textAfterSeparator(const std::string& titolo);

    // The entries `search` ranks, in guide order. Without a source: the
    // sections and the troubleshooting entries. An empty function restores that.
    static void impostaVoci(std::function<std::vector<Voce>()> fonte);
    // The best entries for the query, best first, at most 12.
    static std::vector<GDSearchResult> search(const std::string& query);
};

} // namespace orvanto

#pragma once

#include <QImage>

#include <optional>
#include <string_view>

// The interface's symbols as the desktop draws them: the symbolic icon of
// the icon theme under its freedesktop name, or, where the theme has none,
// the project's own drawing of it. Both are monochrome templates, meant to
// be tinted by the caller; names neither knows are left to
// SimboliDiRiserva's characters.
namespace orvanto::SimboliDiSistema {

// The symbol `nome` ("lock.fill", "arrow.clockwise", ...) on a square of
// `lato` pixels; none when neither the theme nor the project draws it.
// Needs a QGuiApplication and runs on its thread.
std::optional<QImage> immagine(std::string_view nome, int lato);

} // namespace orvanto::SimboliDiSistema

/*
 * Builds the preview page as one string, with its style and script inside it and its pictures
 * named by relative file names, so the page and the PNG files belong in one directory. PreviewPage
 * writes the heading, then the findings, then a figure for each screen, using Image for one or two
 * views. The number of pictures expected goes into the body's data-images and the script adds
 * data-loaded, so a reader of the page can compare the two.
 */
#include "platform/host/survey/preview_page.h"

namespace qv::host {
namespace {

// The quotation mark is replaced too because the result also goes into attribute values (id, src,
// alt), which a bare one would end early.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The classes error and warning must match the words SeverityName returns, since PreviewPage uses
// those words as class names.
constexpr char kStyle[] = R"css(body { background: #1c1c1c; color: #ddd; font: 15px/1.4 sans-serif; margin: 1.5em; }
h1 { font-size: 1.3em; margin: 0 0 .3em; }
.findings { font-family: monospace; white-space: pre-wrap; margin: 0 0 1.5em; }
.error { color: #ff7070; } .warning { color: #ffd860; }
.screens { display: flex; flex-wrap: wrap; gap: 1.5em; }
figure { margin: 0; } figcaption { margin: 0 0 .4em; }
.views { display: flex; gap: .8em; align-items: flex-start; }
.view p { margin: .2em 0 0; font-size: .85em; color: #aaa; }
img { display: block; image-rendering: pixelated; }
.missing img { outline: 2px solid #ff7070; } .missing p::after { content: " (the picture did not load)"; color: #ff7070; }
.note { color: #ffd860; }
)css";

// Counts the pictures that loaded once the page has, and marks those that did not.
constexpr char kScript[] = R"js(window.addEventListener('load', () => {
  const images = [...document.images];
  const loaded = images.filter(i => i.complete && i.naturalWidth > 0);
  images.filter(i => !loaded.includes(i)).forEach(i => i.parentNode.classList.add('missing'));
  document.body.dataset.loaded = loaded.length;
});
)js";

// The label goes in as it is, without Escaped, so it has to be fixed text and not something from
// the board. The surrounding div is the parent node the script marks as missing.
std::string Image(const std::string& file, const std::string& alt, int width, int height, const std::string& label) {
  return "<div class=\"view\"><img src=\"" + Escaped(file) + "\" width=\"" + std::to_string(width) + "\" height=\"" +
         std::to_string(height) + "\" alt=\"" + Escaped(alt) + "\"><p>" + label + "</p></div>";
}

}  // namespace

std::string PreviewPage(const std::string& board, const std::vector<PageScreen>& screens,
                        const std::vector<Reported>& findings, int width, int height, int callerHeight) {
  // One picture for each screen and a second where the caller's view differs: three screens, one
  // of them with a caller's view, give 4. It has to agree with the Image calls below.
  std::size_t images = 0;
  for (const PageScreen& screen : screens) images += screen.caller.empty() ? 1 : 2;
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                     Escaped("Quorvelin preview: " + board) + "</title>\n<style>\n" + kStyle +
                     "</style>\n</head>\n<body data-images=\"" + std::to_string(images) + "\">\n<h1>" + Escaped(board) +
                     "</h1>\n<p>" + Escaped(std::to_string(screens.size()) + " screens; " + FindingsCount(findings)) +
                     " (<code>quorvelin check</code>)</p>\n";
  if (!findings.empty()) {
    page += "<div class=\"findings\">";
    for (const Reported& f : findings)
      page += "<div class=\"" + std::string(SeverityName(f.severity)) + "\">" + Escaped(FindingLine(f)) + "</div>";
    page += "</div>\n";
  }
  page += "<div class=\"screens\">\n";
  for (const PageScreen& screen : screens) {
    page += "<figure id=\"" + Escaped(screen.name) + "\"><figcaption>" + Escaped(screen.title);
    if (!screen.note.empty()) page += " <span class=\"note\">" + Escaped(screen.note) + "</span>";
    // The label tells the reader whether a second view follows; without one, the caller's screen
    // equals the top 24 rows of this one.
    page += "</figcaption><div class=\"views\">" +
            Image(screen.name + ".png", screen.title, width, height,
                  screen.caller.empty() ? "the sysop's screen, 80x25; an 80x24 caller sees its top 24 rows"
                                        : "the sysop's screen, 80x25");
    if (!screen.caller.empty())
      page += Image(screen.caller, screen.title + " on an 80x24 caller", width, callerHeight,
                    "an 80x24 caller's screen (the door's emulator, 24 rows)");
    page += "</div></figure>\n";
  }
  // The script waits for the window's load event, by which time each picture has either loaded or
  // failed.
  page += "</div>\n<script>\n" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace qv::host

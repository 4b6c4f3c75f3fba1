/*
 * Turns messages and frames into bytes and back. EncodeFrame() and DecodeFrame() are two halves of
 * one layout: a field added or moved in one must change in the same place in the other, since
 * nothing in the payload names its fields. Message() wraps an encoded payload for the stream, and
 * WholeMessage() finds where such a message ends.
 */
#include "platform/host/watch/watch_frame.h"

#include <algorithm>

namespace qv::host {
namespace {

constexpr std::size_t kMaxPageLines = TextScreen::kMaxRows;
constexpr std::size_t kMaxText = 255;

// A text of up to 255 bytes after its length byte.
void PutText(std::string& out, std::string_view text, std::size_t most = kMaxText) {
  // The cut keeps the length within the one byte that carries it; a longer text loses its end, but
  // the reader stays in step.
  text = text.substr(0, most);
  out += static_cast<char>(text.size());
  out += text;
}

// Reads from a payload; every read past its end leaves the reader failed.
struct Reader {
  std::string_view bytes;
  // Stays set once a read fails. Failed reads give 0 or an empty string, so a caller can read a
  // whole run of fields and test this once.
  bool failed = false;

  uint8_t Byte() {
    if (bytes.empty()) {
      failed = true;
      return 0;
    }
    uint8_t b = static_cast<uint8_t>(bytes.front());
    bytes.remove_prefix(1);
    return b;
  }
  std::string Text(std::size_t n) {
    if (bytes.size() < n) {
      failed = true;
      return {};
    }
    std::string text(bytes.substr(0, n));
    bytes.remove_prefix(n);
    return text;
  }
  // A text after its length byte.
  std::string CountedText() { return Text(Byte()); }
};

}  // namespace

std::string Message(char type, std::string_view payload) {
  std::string out(1, type);
  uint32_t n = static_cast<uint32_t>(payload.size());
  // A payload of 300 bytes (0x12C) gives the length bytes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i) & 0xFF);
  out += payload;
  return out;
}

long WholeMessage(std::string_view bytes) {
  if (bytes.size() < kMessageHeader) return 0;
  if (bytes[0] != kInfoMessage && bytes[0] != kFrameMessage) return -1;
  uint32_t n = 0;
  // The cast through uint8_t keeps a byte of 0x80 or more from being sign-extended into the higher
  // bytes of the length.
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[1 + i])) << (8 * i);
  if (n > kMaxMessage) return -1;
  return bytes.size() >= kMessageHeader + n ? static_cast<long>(kMessageHeader + n) : 0;
}

std::string EncodeFrame(TextScreen& screen, const SysopView* view) {
  std::string out;
  int rows = screen.Rows();
  out += static_cast<char>(screen.VideoMode());
  out += static_cast<char>(rows);
  out += static_cast<char>(screen.CursorColumn());
  out += static_cast<char>(screen.CursorRow());
  out += static_cast<char>(screen.CursorStart());
  out += static_cast<char>(screen.CursorEnd());
  out += static_cast<char>(screen.Beeps() & 0xFF);
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      const Cell& cell = screen.CellAt(column, row);
      out += static_cast<char>(cell.character);
      out += static_cast<char>(cell.attribute);
    }
  out += static_cast<char>(view != nullptr);
  if (view == nullptr) return out;
  out += static_cast<char>(view->statusAttribute);
  out += static_cast<char>(view->pageAttribute);
  // The number of status rows is not sent: the decoder walks the rows of its own SysopView, so
  // both ends need the same number.
  for (const SysopView::StatusRow& row : view->status) {
    PutText(out, row.left);
    PutText(out, row.notice);
    PutText(out, row.right);
    out += static_cast<char>(row.leftKeepsEnd);
  }
  std::size_t lines = std::min(view->page.size(), kMaxPageLines);
  out += static_cast<char>(lines);
  for (std::size_t i = 0; i < lines; ++i) PutText(out, view->page[i], SysopView::kPageColumns);
  return out;
}

bool DecodeFrame(std::string_view payload, TextScreen& screen, WatchedView& watched) {
  Reader in{payload};
  // Each declarator is evaluated before the next, so the reads follow the order in which
  // EncodeFrame() wrote the bytes.
  uint8_t mode = in.Byte(), rows = in.Byte();
  uint8_t column = in.Byte(), row = in.Byte(), start = in.Byte(), end = in.Byte(), beeps = in.Byte();
  if (in.failed || (mode != 2 && mode != 3 && mode != 7) || (rows != 25 && rows != 43 && rows != 50) ||
      column >= TextScreen::kColumns || row >= rows)
    return false;
  std::string cells = in.Text(static_cast<std::size_t>(rows) * TextScreen::kColumns * 2);
  uint8_t withView = in.Byte();
  SysopView decoded;
  if (withView) {
    decoded.statusAttribute = in.Byte();
    decoded.pageAttribute = in.Byte();
    for (SysopView::StatusRow& status : decoded.status) {
      status.left = in.CountedText();
      status.notice = in.CountedText();
      status.right = in.CountedText();
      status.leftKeepsEnd = in.Byte() != 0;
    }
    uint8_t lines = in.Byte();
    if (lines > kMaxPageLines) return false;
    for (uint8_t i = 0; i < lines; ++i) decoded.page.push_back(in.CountedText().substr(0, SysopView::kPageColumns));
  }
  // Everything was read into locals up to here, so a short payload or one with bytes left over is
  // turned away before screen or watched is touched.
  if (in.failed || !in.bytes.empty()) return false;
  if (screen.VideoMode() != mode) screen.SetVideoMode(mode);
  if (screen.Rows() != rows) screen.SetRows(rows);
  for (int i = 0; i < rows * TextScreen::kColumns; ++i)
    screen.LoadCell(
        i % TextScreen::kColumns, i / TextScreen::kColumns,
        Cell{static_cast<uint8_t>(cells[std::size_t{2} * i]), static_cast<uint8_t>(cells[std::size_t{2} * i + 1])});
  // The frame counts columns and rows from 0, GotoXY() from 1.
  screen.GotoXY(static_cast<uint8_t>(column + 1), static_cast<uint8_t>(row + 1));
  screen.SetCursorShape(start, end);
  // The first frame only records the count, as beeps is -1 until then; after that a change from 4
  // to 7 rings once, not three times.
  if (watched.beeps >= 0 && beeps != watched.beeps) screen.WriteChar(7);
  watched.beeps = beeps;
  watched.view = std::move(decoded);
  watched.hasView = withView != 0;
  return true;
}

std::string EncodeInfo(int node, std::string_view caller, int minutesLeft) {
  return std::to_string(node) + "\t" + std::string(caller) + "\t" + std::to_string(minutesLeft);
}

}  // namespace qv::host
